#pragma once

#include "core/discovery/CoreAudio.h"
#include "platform/SystemAudioSource.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <span>

namespace tandemo {

class Clock;

// Records what the other participants of a call say (everything the computer
// plays, one channel) into an AAC file for one recording, and exposes the
// latest peak level and the moment capture began, which aligns this track with
// the microphone's before mixing.
//
// The file is ADTS, at the source's rate and channel count, 64 kbit/s: every
// frame reaches the disk as it is encoded, so a recording cut short by a crash
// stays readable. Buffers are encoded on the source's capture thread; only the
// peak level crosses to the main thread. start() and stop() run on the main
// thread.
class SystemAudioCapture {
public:
    static constexpr int bitRate = 64000;

    SystemAudioCapture(std::unique_ptr<SystemAudioSource> source, const Clock& clock, std::int32_t ownProcessId);
    // Stops a capture that is still running.
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Starts capturing into `path` (replacing a file there). On failure nothing
    // is left running and the reason comes back: the step of the sound server
    // that failed, or the file that could not be created, both in the form
    // what + " failed (" + status + ")". Call once per capture.
    std::optional<CoreAudio::Failure> start(const QString& path);
    // Stops capturing and completes the file. Never fails; safe to call twice
    // and after a failed start.
    void stop();

    // When capture began (right after the source started); nothing before.
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    // The peak level (0…1) of the latest captured buffer.
    float peak() const;

    // The largest magnitude among every eighth frame of the first channel of
    // interleaved `samples`, at most 1; 0 for no frames.
    static float peakOf(std::span<const float> samples, int channels);

private:
    struct Shared;
    static void receive(Shared& shared, std::span<const float> samples);

    std::unique_ptr<SystemAudioSource> m_source;
    const Clock& m_clock;
    const std::int32_t m_ownProcessId;
    // Lives as long as the source may still deliver into it.
    std::shared_ptr<Shared> m_shared;
    std::optional<QDateTime> m_startedAt;
};

} // namespace tandemo
