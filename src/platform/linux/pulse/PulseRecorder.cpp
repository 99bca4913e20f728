/*
 * Records the sound server's default input into an AAC file over a PulseConnection of its own.
 * recordFor() creates the connection, and under its lock startLocked() connects, reads the default
 * source's rate and channels, opens the writer and connects a float record stream, waiting until
 * it is ready. The event thread then runs streamReadable() → readAvailable() → capture(), which
 * writes samples, updates the latest power and counts frames. endLocked() ends the recording at
 * most once, whether from the frame limit, the server ending the stream or stop(), and queues the
 * finished handler. updateMeters() takes a snapshot of the latest power for averagePower() to
 * return.
 */
#include "PulseRecorder.h"

#include "log/Log.h"
#include "platform/linux/pulse/Levels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tandemo::pulse {

namespace {

// How much audio the server hands over at a time: short enough for a level
// meter sampled twenty times a second, long enough to keep wake-ups rare.
constexpr pa_usec_t period = 50 * PA_USEC_PER_MSEC;

// Every failure is logged as "pulse: recorder <what> failed (<reason>)".
void logFailure(const QString& what, const QString& reason) {
    Log::write(QStringLiteral("pulse: recorder ") + what + QStringLiteral(" failed (") + reason + u')');
}

} // namespace

PulseRecorder::PulseRecorder(QString path, media::AacSettings settings, bool metering)
    : m_path(std::move(path)), m_settings(settings), m_metering(metering) {}

PulseRecorder::~PulseRecorder() { stop(); }

bool PulseRecorder::recordFor(Duration maximum) {
    // Once a start succeeds the state leaves idle for good, so a recorder records at most once. A
    // failed start leaves the state idle and the connection reset, so recordFor() may be tried
    // again.
    if (m_state != State::idle || m_connection || maximum <= Duration::zero()) return false;
    m_connection = std::make_unique<PulseConnection>();
    bool started = false;
    {
        PulseConnection::Lock lock(*m_connection);
        started = startLocked(lock, maximum);
    }
    // Without this, the next recordFor() would refuse because a connection still exists.
    if (!started) m_connection.reset();
    return started;
}

bool PulseRecorder::startLocked(PulseConnection::Lock& lock, Duration maximum) {
    if (const int error = m_connection->connect(lock)) {
        logFailure(QStringLiteral("connect"), QString::fromStdString(errorText(error)));
        return false;
    }
    const auto server = m_connection->serverInfo(lock);
    // A missing server answer and a missing source both end here as "no default input".
    const auto input = server ? m_connection->sourceSpec(lock, server->defaultSource) : std::nullopt;
    if (!input) {
        logFailure(QStringLiteral("input lookup"), QStringLiteral("no default input"));
        return false;
    }
    // Capture uses native-endian floats at the source's own rate and channels; the writer converts
    // them to the recording's settings.
    m_spec = pa_sample_spec{PA_SAMPLE_FLOAT32NE, input->rate, input->channels};
    // The cast comes before the multiplication, so the product is 64-bit. The formula takes the
    // count as milliseconds: 30000 at 48000 Hz gives 1440000 frames.
    m_frameLimit = static_cast<std::int64_t>(maximum.count()) * m_spec.rate / 1000;

    const media::Status opened = m_writer.open(QFile::encodeName(m_path).toStdString(),
                                               media::PcmFormat{static_cast<int>(m_spec.rate), m_spec.channels},
                                               m_settings);
    if (!opened) {
        logFailure(QStringLiteral("open"), QString::fromStdString(opened.error().text()));
        return false;
    }

    m_stream = pa_stream_new(m_connection->context(), "Recording", &m_spec, nullptr);
    if (!m_stream) {
        // From here on, each failure cancels the writer that was opened above.
        m_writer.cancel();
        logFailure(QStringLiteral("stream"), QString::fromStdString(errorText(pa_context_errno(m_connection->context()))));
        return false;
    }
    pa_stream_set_state_callback(m_stream, &PulseRecorder::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseRecorder::streamReadable, this);
    pa_buffer_attr buffering{};
    buffering.maxlength = std::numeric_limits<std::uint32_t>::max();
    buffering.tlength = buffering.prebuf = buffering.minreq = std::numeric_limits<std::uint32_t>::max();
    // Max values leave those fields to the server. fragsize asks for about one period per
    // delivery: 50 ms of stereo float at 48000 Hz is 2400 frames × 8 bytes = 19200 bytes.
    // PA_STREAM_ADJUST_LATENCY has the server size its latency to that.
    buffering.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(period, &m_spec));
    const bool connected = pa_stream_connect_record(m_stream, nullptr, &buffering, PA_STREAM_ADJUST_LATENCY) == 0 &&
                           m_connection->waitUntil(lock, [this] {
                               return pa_stream_get_state(m_stream) == PA_STREAM_READY;
                           });
    if (!connected) {
        logFailure(QStringLiteral("start"), QString::fromStdString(errorText(pa_context_errno(m_connection->context()))));
        releaseStream(m_stream);
        m_writer.cancel();
        return false;
    }
    // Set only once the stream is ready: until then readAvailable() reads nothing, and a failure
    // during connecting does not reach endLocked().
    m_state = State::recording;
    return true;
}

void PulseRecorder::streamStateChanged(pa_stream* stream, void* self) {
    auto* recorder = static_cast<PulseRecorder*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Only a recording in progress is ended here, so a failure while starting is left to
    // startLocked(), and a stream released by endLocked() does not end it twice.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && recorder->m_state == State::recording) {
        Log::write(QStringLiteral("pulse: recording ended by the sound server"));
        recorder->endLocked();
    }
    recorder->m_connection->wake();
}

void PulseRecorder::streamReadable(pa_stream*, size_t, void* self) { static_cast<PulseRecorder*>(self)->readAvailable(); }

void PulseRecorder::readAvailable() {
    std::vector<float> silence;
    // The state check ends the loop as soon as endLocked() has run, for example at the frame
    // limit, so the released stream is not read again.
    while (m_state == State::recording && pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) return;
        // A count of samples across all channels, not of frames.
        const size_t count = bytes / sizeof(float);
        if (data) {
            capture({static_cast<const float*>(data), count});
        } else {
            // A hole: the server lost audio here. Silence keeps the timing.
            silence.assign(count, 0.0f);
            capture(silence);
        }
        pa_stream_drop(m_stream);
        // The limit is checked after each fragment, so the recording ends inside the callback that
        // reached it.
        if (m_framesCaptured >= m_frameLimit) endLocked();
    }
}

void PulseRecorder::capture(std::span<const float> samples) {
    const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / m_spec.channels;
    // Clips to the frames still allowed. With a limit of 1000, 900 captured and a stereo fragment
    // of 2400 frames, 100 frames (200 samples) are kept and the rest is discarded.
    const std::int64_t taken = std::min(frames, m_frameLimit - m_framesCaptured);
    if (taken <= 0) return;
    const auto kept = samples.first(static_cast<size_t>(taken) * m_spec.channels);
    // Only the first write failure is logged. Capture goes on counting frames, and the flag turns
    // the finished result into a failure.
    if (const media::Status written = m_writer.write(kept); !written && !m_writeFailed) {
        m_writeFailed = true;
        logFailure(QStringLiteral("write"), QString::fromStdString(written.error().text()));
    }
    if (m_metering) m_latestPower = powerDecibels(meanSquareOfMix(kept, m_spec.channels));
    // Atomic, so framesCaptured() can read it from another thread while the event thread adds to
    // it.
    m_framesCaptured += taken;
}

void PulseRecorder::endLocked() {
    if (m_state != State::recording) return;
    // The state changes first, so readAvailable() and streamStateChanged() see the recording as
    // over before the stream is released.
    m_state = State::ended;
    releaseStream(m_stream);
    const media::Status finished = m_writer.finish();
    if (!finished) logFailure(QStringLiteral("finish"), QString::fromStdString(finished.error().text()));
    // Success needs both a completed file and no failed write.
    const bool successfully = finished.ok() && !m_writeFailed;
    m_latestPower = silenceDecibels;
    // Queued onto m_mainThread, so the handler runs on that object's thread rather than on the
    // event thread that ended the recording.
    QMetaObject::invokeMethod(
        &m_mainThread,
        [this, successfully] {
            if (m_finished) m_finished(successfully);
        },
        Qt::QueuedConnection);
}

void PulseRecorder::stop() {
    // Does nothing before a start or after a failed start. When the server has already ended the
    // recording, endLocked() returns at once and only the connection is destroyed.
    if (!m_connection) return;
    {
        PulseConnection::Lock lock(*m_connection);
        endLocked();
    }
    m_connection.reset();
}

bool PulseRecorder::deleteRecording() {
    stop();
    QFile::remove(m_path);
    // Reports whether the file is gone, so it is also true when no file was ever written.
    return !QFileInfo::exists(m_path);
}

bool PulseRecorder::isRecording() const { return m_state == State::recording; }

void PulseRecorder::updateMeters() {
    // Freezes the value that averagePower() returns until the next call; silence when metering is
    // off or no recording is running.
    m_meteredPower = m_metering && m_state == State::recording ? m_latestPower.load() : silenceDecibels;
}

float PulseRecorder::averagePower(int channel) const {
    // Checked against the recording's channels from the settings, not the input's.
    if (channel < 0 || channel >= m_settings.channels) return std::numeric_limits<float>::quiet_NaN();
    return m_meteredPower;
}

void PulseRecorder::setFinishedHandler(std::function<void(bool successfully)> handler) {
    m_finished = std::move(handler);
}

std::int64_t PulseRecorder::framesCaptured() const { return m_framesCaptured; }

int PulseRecorder::inputRate() const { return static_cast<int>(m_spec.rate); }

AudioRecorderFactory::Creation PulseRecorderFactory::create(const QString& path, const RecordingSettings& settings) {
    // Accepts only AAC at 8000–96000 Hz, with one or two channels and a positive bit rate;
    // anything else returns an error text instead of a recorder.
    const bool supported = settings.format == RecordingSettings::Format::mpeg4AAC && settings.sampleRate >= 8000 &&
                           settings.sampleRate <= 96000 && (settings.channels == 1 || settings.channels == 2) &&
                           settings.bitRate > 0;
    if (!supported) return QStringLiteral("Unsupported recording settings");
    if (!QFileInfo(path).absoluteDir().exists()) return QStringLiteral("No folder for ") + path;
    // Any container other than ADTS is written as m4a.
    const media::AacSettings aac{settings.container == RecordingSettings::Container::adts ? media::Container::adts
                                                                                           : media::Container::m4a,
                                 settings.sampleRate, settings.channels, settings.bitRate};
    return std::make_unique<PulseRecorder>(path, aac, settings.metering);
}

} // namespace tandemo::pulse
