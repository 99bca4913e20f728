/*
 * Captures the default sink's monitor over a PulseConnection of its own and hands mono float
 * buffers to a callback. start() keeps the handler and creates the connection. Under its lock,
 * startLocked() finds the default sink, reads its monitor's rate and channels, connects a record
 * stream held to that monitor and waits until it is ready. A failed start releases the stream and
 * drops the connection. Afterwards the event thread runs streamReadable() → readAvailable() →
 * deliver(), which averages the channels into m_mono. stop() releases the stream under the lock
 * and destroys the connection.
 */
#include "PulseSystemAudio.h"

#include "log/Log.h"

#include <limits>

namespace tandemo::pulse {

namespace {

constexpr pa_usec_t period = 50 * PA_USEC_PER_MSEC;

// A status of 0, such as pa_context_errno() with nothing to report, becomes -1, so a failure never
// carries zero.
SystemAudioFailure failure(const char* what, int status) {
    return SystemAudioFailure{QString::fromLatin1(what), status ? status : -1};
}

} // namespace

PulseSystemAudio::PulseSystemAudio() = default;

PulseSystemAudio::~PulseSystemAudio() { stop(); }

// The excluded process is ignored. m_started is set before anything can fail, so even a failed
// start refuses every later one.
SystemAudioSource::Opening PulseSystemAudio::start(std::int32_t, BufferHandler onBuffer) {
    if (m_started || m_connection) return failure("start again", -1);
    m_started = true;
    m_onBuffer = std::move(onBuffer);
    m_connection = std::make_unique<PulseConnection>();
    Opening opening;
    {
        PulseConnection::Lock lock(*m_connection);
        opening = startLocked(lock);
        // The stream is released while the lock is still held; the connection is destroyed only
        // after the lock is gone.
        if (std::holds_alternative<SystemAudioFailure>(opening)) releaseStream(m_stream);
    }
    if (std::holds_alternative<SystemAudioFailure>(opening)) m_connection.reset();
    return opening;
}

SystemAudioSource::Opening PulseSystemAudio::startLocked(PulseConnection::Lock& lock) {
    if (const int error = m_connection->connect(lock)) return failure("pa_context_connect", error);
    const auto server = m_connection->serverInfo(lock);
    if (!server) return failure("pa_context_get_server_info", pa_context_errno(m_connection->context()));
    // Without a default sink there is no monitor name to build.
    if (server->defaultSink.empty()) return failure("default sink", -1);
    m_monitor = server->defaultSink + ".monitor";
    const auto monitor = m_connection->sourceSpec(lock, m_monitor);
    if (!monitor) return failure("pa_context_get_source_info_by_name", pa_context_errno(m_connection->context()));

    m_spec = pa_sample_spec{PA_SAMPLE_FLOAT32NE, monitor->rate, monitor->channels};
    m_stream = pa_stream_new(m_connection->context(), "Call audio", &m_spec, nullptr);
    if (!m_stream) return failure("pa_stream_new", pa_context_errno(m_connection->context()));
    pa_stream_set_state_callback(m_stream, &PulseSystemAudio::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseSystemAudio::streamReadable, this);
    pa_buffer_attr buffering{};
    buffering.maxlength = buffering.tlength = buffering.prebuf = buffering.minreq =
        std::numeric_limits<std::uint32_t>::max();
    // About 50 ms of audio per delivery, sized from the monitor's own format.
    buffering.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(period, &m_spec));
    // The monitor by name, never moved to another source behind our back.
    if (pa_stream_connect_record(m_stream, m_monitor.c_str(), &buffering,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        return failure("pa_stream_connect_record", pa_context_errno(m_connection->context()));
    // streamStateChanged() wakes the connection on each state change, so this wait notices when
    // the stream becomes ready or fails.
    if (!m_connection->waitUntil(lock, [this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; }))
        return failure("pa_stream_connect_record", pa_context_errno(m_connection->context()));
    Log::write(QStringLiteral("pulse: capturing %1 (%2 Hz × %3)")
                   .arg(QString::fromStdString(m_monitor))
                   .arg(m_spec.rate)
                   .arg(m_spec.channels));
    // The rate is the monitor's, and there is one channel because deliver() mixes down.
    return SystemAudioFormat{static_cast<double>(m_spec.rate), 1};
}

void PulseSystemAudio::streamStateChanged(pa_stream* stream, void* self) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Only logs. Buffers stop because the server sends no more, and stop() still releases the
    // stream.
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        Log::write(QStringLiteral("pulse: call audio ended by the sound server"));
    static_cast<PulseSystemAudio*>(self)->m_connection->wake();
}

void PulseSystemAudio::streamReadable(pa_stream*, size_t, void* self) {
    static_cast<PulseSystemAudio*>(self)->readAvailable();
}

void PulseSystemAudio::readAvailable() {
    while (m_stream && pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) return;
        // Rounded down to whole frames across all channels.
        const size_t frames = bytes / (sizeof(float) * m_spec.channels);
        if (data) {
            deliver({static_cast<const float*>(data), frames * m_spec.channels});
        } else {
            // A hole the server could not fill: silence keeps the timing.
            m_mono.assign(frames, 0.0f);
            if (m_onBuffer) m_onBuffer(m_mono);
        }
        pa_stream_drop(m_stream);
    }
}

void PulseSystemAudio::deliver(std::span<const float> samples) {
    if (!m_onBuffer) return;
    // Mono input is handed on as it is, without a copy.
    if (m_spec.channels == 1) {
        m_onBuffer(samples);
        return;
    }
    const size_t channels = m_spec.channels;
    const float scale = 1.0f / static_cast<float>(channels);
    m_mono.resize(samples.size() / channels);
    for (size_t frame = 0; frame < m_mono.size(); ++frame) {
        float sum = 0.0f;
        for (size_t channel = 0; channel < channels; ++channel) sum += samples[frame * channels + channel];
        // Averaged, not summed: a stereo frame of 0.5 and -0.1 becomes 0.2, and full-scale input
        // stays within ±1.
        m_mono[frame] = sum * scale;
    }
    m_onBuffer(m_mono);
}

void PulseSystemAudio::stop() {
    if (!m_connection) return;
    {
        PulseConnection::Lock lock(*m_connection);
        releaseStream(m_stream);
    }
    m_connection.reset();
}

std::unique_ptr<SystemAudioSource> PulseSystemAudioFactory::create() { return std::make_unique<PulseSystemAudio>(); }

} // namespace tandemo::pulse
