#pragma once

#include "media/AacWriter.h"
#include "platform/AudioRecorder.h"
#include "platform/linux/pulse/PulseConnection.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace tandemo::pulse {

// Records the sound server's default input into an AAC file.
//
// The input is captured in its own format (rate and channels as the source
// delivers them) on the connection's event thread, which also encodes; the
// writer converts rate and channels (a downmix averages the channels). A
// recording ends
//   - by stop() or deleteRecording(), which complete the file before returning;
//   - at the maximum duration, counted in captured frames, so the file holds
//     exactly that much;
//   - when the server ends the stream (the server went away, the source was
//     removed): what was captured so far is kept and the file is completed.
// Audio the server still held when the recording ended (at most one period,
// about 50 ms) is not in the file.
//
// Metering: averagePower() reads the mean power of the last period captured
// (about 50 ms) of the mono mix of the input, the same value for every
// channel of the recording, NaN for a channel the recording does not have;
// -160 while silent, before the first period, once the recording has ended
// and when metering is off.
//
// One recording per recorder: recordFor() refuses a second start.
class PulseRecorder final : public AudioRecorder {
public:
    PulseRecorder(QString path, media::AacSettings settings, bool metering);
    ~PulseRecorder() override;

    bool recordFor(Duration maximum) override;
    void stop() override;
    bool deleteRecording() override;
    bool isRecording() const override;
    void updateMeters() override;
    float averagePower(int channel) const override;
    void setFinishedHandler(std::function<void(bool successfully)> handler) override;

    // Frames of input captured so far (at the input's rate).
    std::int64_t framesCaptured() const;
    // The rate of the input as the server delivers it; 0 before recording.
    int inputRate() const;

private:
    enum class State { idle, recording, ended };

    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, size_t bytes, void* self);
    bool startLocked(PulseConnection::Lock& lock, Duration maximum);
    void readAvailable();
    void capture(std::span<const float> samples);
    // Ends the recording and completes the file; holding the lock, on any thread.
    void endLocked();

    const QString m_path;
    const media::AacSettings m_settings;
    const bool m_metering;
    // Receives the finished handler's calls on the main thread; calls still
    // queued when the recorder is destroyed are dropped with it.
    QObject m_mainThread;
    std::function<void(bool)> m_finished;
    std::unique_ptr<PulseConnection> m_connection;

    // Owned by the event thread while recording (guarded by the lock).
    pa_stream* m_stream = nullptr;
    media::AacWriter m_writer;
    pa_sample_spec m_spec{};
    std::int64_t m_frameLimit = 0;
    bool m_writeFailed = false;

    std::atomic<State> m_state{State::idle};
    std::atomic<std::int64_t> m_framesCaptured{0};
    std::atomic<float> m_latestPower{-160.0f};
    float m_meteredPower = -160.0f;
};

// Makes PulseRecorder instances from the application's recording settings.
class PulseRecorderFactory final : public AudioRecorderFactory {
public:
    Creation create(const QString& path, const RecordingSettings& settings) override;
};

} // namespace tandemo::pulse
