/*
 * Records system audio into an AAC file. start() has the source deliver buffers to receive()
 * through a weak pointer to Shared, then opens the writer under the shared lock once the source
 * reports its format. receive() writes only while the writer is open and stores each buffer's
 * peak, which peak() reads without the lock. stop() halts the source and then finishes the file
 * under that lock.
 */
#include "core/meetings/SystemAudioCapture.h"

#include "log/Log.h"
#include "media/AacWriter.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tandemo {

// What the capture thread and the main thread share. The writer is opened on
// the main thread once the source reports its format, which may be after the
// first buffers arrived; the lock orders that hand-over and the final close.
struct SystemAudioCapture::Shared {
    std::mutex lock;
    media::AacWriter writer;
    int channels = 1;
    std::atomic<float> peak{0.0f};
};

SystemAudioCapture::SystemAudioCapture(std::unique_ptr<SystemAudioSource> source, const Clock& clock,
                                       std::int32_t ownProcessId)
    : m_source(std::move(source)), m_clock(clock), m_ownProcessId(ownProcessId),
      m_shared(std::make_shared<Shared>()) {}

SystemAudioCapture::~SystemAudioCapture() { stop(); }

std::optional<CoreAudio::Failure> SystemAudioCapture::start(const QString& path) {
    std::weak_ptr<Shared> weakShared = m_shared;
    const SystemAudioSource::Opening opening =
        m_source->start(m_ownProcessId, [weakShared](std::span<const float> samples) {
            // A buffer delivered after this object is gone finds Shared expired and is dropped.
            if (const std::shared_ptr<Shared> shared = weakShared.lock()) receive(*shared, samples);
        });
    if (const auto* failure = std::get_if<SystemAudioFailure>(&opening))
        return CoreAudio::Failure{failure->what, failure->status};

    const SystemAudioFormat format = std::get<SystemAudioFormat>(opening);
    const int sampleRate = static_cast<int>(format.sampleRate);
    media::Status opened;
    {
        const std::scoped_lock guard(m_shared->lock);
        // Clamped to at least one so that peakOf never steps by zero.
        m_shared->channels = std::max(format.channels, 1);
        opened = m_shared->writer.open(path.toStdString(), media::PcmFormat{sampleRate, format.channels},
                                       media::AacSettings{media::Container::adts, sampleRate, format.channels, bitRate});
    }
    if (!opened) {
        // Halts the source that the failed start left running. The writer is not open, so no file
        // is finished.
        stop();
        return CoreAudio::Failure{QString::fromStdString(opened.error().what), opened.error().status};
    }
    // This is set only after a successful open, so a failed start leaves startedAt() empty.
    m_startedAt = m_clock.now();
    Log::write(QStringLiteral("meeting: system audio tap started %1 Hz × %2").arg(sampleRate).arg(format.channels));
    return std::nullopt;
}

void SystemAudioCapture::stop() {
    // The source is stopped before the lock is taken. Finishing under the lock keeps receive()
    // from writing while the file is being completed.
    m_source->stop();
    const std::scoped_lock guard(m_shared->lock);
    if (m_shared->writer.isOpen()) (void)m_shared->writer.finish();
}

float SystemAudioCapture::peak() const { return m_shared->peak.load(std::memory_order_relaxed); }

void SystemAudioCapture::receive(Shared& shared, std::span<const float> samples) {
    const std::scoped_lock guard(shared.lock);
    // Buffers that arrive before start() opens the writer are discarded, and the peak keeps its
    // last value.
    if (!shared.writer.isOpen()) return;
    shared.peak.store(peakOf(samples, shared.channels), std::memory_order_relaxed);
    // A write that fails loses that buffer only; the recording goes on.
    (void)shared.writer.write(samples);
}

float SystemAudioCapture::peakOf(std::span<const float> samples, int channels) {
    const std::size_t stride = static_cast<std::size_t>(std::max(channels, 1));
    const std::size_t step = stride * 8;
    // A trailing partial frame is left out. With 2 channels and 35 samples, wholeFrames is 34 and
    // the step is 16, so indices 0, 16 and 32 are read: the first channel of frames 0, 8 and 16.
    const std::size_t wholeFrames = samples.size() / stride * stride;
    float loudest = 0.0f;
    for (std::size_t index = 0; index < wholeFrames; index += step)
        loudest = std::max(loudest, std::fabs(samples[index]));
    return std::min(loudest, 1.0f);
}

} // namespace tandemo
