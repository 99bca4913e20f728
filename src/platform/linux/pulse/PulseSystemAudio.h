#pragma once

#include "platform/SystemAudioSource.h"
#include "platform/linux/pulse/PulseConnection.h"

#include <memory>
#include <vector>

namespace tandemo::pulse {

// Everything played to the default output, captured from the monitor of the
// default sink, found by name: the server's default sink name + ".monitor"
// (PipeWire 0.3 resolves "@DEFAULT_MONITOR@" to the default source instead,
// which is silence during a call). The monitor is captured in its own rate and
// channels and mixed down here by averaging the channels (PipeWire sums them
// when it downmixes, which clips). Buffers are delivered on the connection's
// event thread, one channel at the monitor's rate, about 50 ms each.
//
// The excluded process cannot be left out: a monitor carries the sum of every
// stream played to the sink, and neither PulseAudio nor PipeWire can take one
// stream out of it. The application's own sounds (short cues) are therefore
// part of the capture.
//
// When the server ends the stream (server gone, sink removed) buffers stop;
// what was delivered stays delivered.
class PulseSystemAudio final : public SystemAudioSource {
public:
    PulseSystemAudio();
    ~PulseSystemAudio() override;

    Opening start(std::int32_t excludedPid, BufferHandler onBuffer) override;
    void stop() override;

    // The name of the monitor captured; empty before start().
    const std::string& monitorName() const { return m_monitor; }

private:
    static void streamReadable(pa_stream* stream, size_t bytes, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    Opening startLocked(PulseConnection::Lock& lock);
    void readAvailable();
    void deliver(std::span<const float> samples);

    std::unique_ptr<PulseConnection> m_connection;
    BufferHandler m_onBuffer;
    std::string m_monitor;
    pa_stream* m_stream = nullptr;
    pa_sample_spec m_spec{};
    std::vector<float> m_mono;  // reused for every buffer
    bool m_started = false;
};

class PulseSystemAudioFactory final : public SystemAudioSourceFactory {
public:
    std::unique_ptr<SystemAudioSource> create() override;
};

} // namespace tandemo::pulse
