#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <variant>

namespace tandemo {

// The samples a system-audio source delivers: interleaved 32-bit float,
// nominally -1…1, at this rate and channel count.
struct SystemAudioFormat {
    double sampleRate = 0;
    int channels = 0;

    bool operator==(const SystemAudioFormat&) const = default;
};

// The step of opening a capture that failed, named in the sound server's own
// terms, with the server's status code (-1 when it gave none). Core writes it
// as what + " failed (" + status + ")".
struct SystemAudioFailure {
    QString what;
    std::int32_t status = -1;

    bool operator==(const SystemAudioFailure&) const = default;
};

// One capture of everything the computer plays (the other participants of a
// call), mixed down to one channel. One source serves one recording.
//
// Threads: start() and stop() run on the main thread. Buffers arrive on the
// source's own capture thread, one at a time, never two at once.
//
// PulseAudio (also PipeWire through pipewire-pulse): a record stream on the
// monitor of the default sink (found by the default sink's name), taken in the
// monitor's own channels and averaged to one channel by the source itself,
// because PipeWire sums channels when it downmixes; the excluded process
// cannot be left out of a monitor, so nothing is excluded.
class SystemAudioSource {
public:
    // Called on the capture thread with each buffer of whole frames. The span
    // is valid only during the call.
    using BufferHandler = std::function<void(std::span<const float> samples)>;
    // The format the buffers will have, or the step that failed.
    using Opening = std::variant<SystemAudioFormat, SystemAudioFailure>;

    virtual ~SystemAudioSource() = default;

    // Opens the capture of everything played except by process `excludedPid`
    // (0: exclude nothing) and starts delivering buffers to `onBuffer`. Returns
    // once the capture runs. On failure nothing is left running and `onBuffer`
    // is never called. Call at most once.
    virtual Opening start(std::int32_t excludedPid, BufferHandler onBuffer) = 0;
    // Stops the capture and releases the stream. When it returns no buffer is
    // being delivered and none will be. Never fails; safe to call twice and
    // after a failed start. Never called on the capture thread.
    virtual void stop() = 0;
};

// Makes a fresh source for every recording.
class SystemAudioSourceFactory {
public:
    virtual ~SystemAudioSourceFactory() = default;
    virtual std::unique_ptr<SystemAudioSource> create() = 0;
};

} // namespace tandemo
