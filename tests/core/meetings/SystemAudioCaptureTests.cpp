/*
 * Tests SystemAudioCapture, which takes interleaved float frames from a system audio source,
 * writes them to an ADTS AAC file and keeps a peak level. A fake source stands in for the sound
 * server: tests set its format or failure, deliver buffers, drain them, then stop the capture and
 * probe the file written. The last test calls the static peakOf directly on sample arrays.
 */
#include "core/meetings/SystemAudioCapture.h"
#include "fakes/FakeSystemAudioSource.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"
#include "media/AacWriter.h"
#include "media/Probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tandemo;

namespace {

// An interleaved 440 Hz sine of the given amplitude with the same value on every channel, frames ×
// channels samples in all.
std::vector<float> tone(int frames, int channels, float amplitude, int sampleRate = 48000) {
    std::vector<float> samples(std::size_t(frames) * channels);
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            samples[std::size_t(frame) * channels + channel] =
                amplitude * float(std::sin(2 * std::numbers::pi * 440 * frame / sampleRate));
    return samples;
}

class SystemAudioCaptureTest : public ::testing::Test {
protected:
    // The fake's ownership moves into the capture, so source is a non-owning pointer valid only
    // while capture lives. 4242 is the process id handed on to the source to exclude, as the first
    // test checks.
    SystemAudioCaptureTest() {
        auto owned = std::make_unique<fakes::FakeSystemAudioSource>();
        source = owned.get();
        capture = std::make_unique<SystemAudioCapture>(std::move(owned), clock, 4242);
    }

    QString file(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    fakes::VirtualClock clock;
    LogRecorder log;
    fakes::FakeSystemAudioSource* source = nullptr;
    // Declared last, so it is destroyed first, before the clock it was given.
    std::unique_ptr<SystemAudioCapture> capture;
};

TEST_F(SystemAudioCaptureTest, RecordsWhatIsPlayedIntoACompleteAdtsFile) {
    const QString path = file("system.aac");
    ASSERT_EQ(capture->start(path), std::nullopt);
    EXPECT_EQ(source->excludedPid(), 4242);
    EXPECT_EQ(capture->startedAt(), clock.now());
    EXPECT_EQ(log.messages(), QStringList{"meeting: system audio tap started 48000 Hz × 1"});

    // 50 buffers of 960 frames at 48000 Hz make 48000 frames, one second. The peak is read after
    // drain so that every buffer has been seen.
    for (int i = 0; i < 50; ++i) source->deliver(tone(960, 1, 0.5f)); // one second
    source->drain();
    EXPECT_NEAR(capture->peak(), 0.5f, 0.01f);
    capture->stop();
    EXPECT_FALSE(source->isRunning());

    const media::Result<media::AudioInfo> info = media::probe(path.toStdString());
    ASSERT_TRUE(info.ok()) << info.error().text();
    EXPECT_EQ(info.value().sampleRate, 48000);
    EXPECT_EQ(info.value().channels, 1);
    // The tolerance is one AAC frame of 1024 samples, about 21 ms at 48000 Hz.
    EXPECT_NEAR(info.value().durationSeconds(), 1.0, 1024.0 / 48000 + 1e-9);
    // The first bytes are an ADTS header: frames survive a crash one by one.
    const QByteArray head = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(2) : QByteArray();
    }();
    ASSERT_EQ(head.size(), 2);
    // The two bytes checked hold the twelve set bits that begin each ADTS frame header.
    EXPECT_EQ(quint8(head[0]), 0xFF);
    EXPECT_EQ(quint8(head[1]) & 0xF0, 0xF0);

    // Stopping again, and the peak and start time stay as they were.
    capture->stop();
    EXPECT_NEAR(capture->peak(), 0.5f, 0.01f);
    EXPECT_TRUE(capture->startedAt().has_value());
}

TEST_F(SystemAudioCaptureTest, KeepsTheSourcesChannelCountAndRate) {
    source->format = {44100, 2};
    const QString path = file("system.aac");
    ASSERT_EQ(capture->start(path), std::nullopt);
    EXPECT_EQ(log.messages(), QStringList{"meeting: system audio tap started 44100 Hz × 2"});
    // 20 buffers of 2205 stereo frames at 44100 Hz also make one second, and the file keeps the
    // source's rate and channel count.
    for (int i = 0; i < 20; ++i) source->deliver(tone(2205, 2, 0.25f, 44100));
    source->drain();
    capture->stop();
    const media::Result<media::AudioInfo> info = media::probe(path.toStdString());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value().sampleRate, 44100);
    EXPECT_EQ(info.value().channels, 2);
}

TEST_F(SystemAudioCaptureTest, SoundServerFailureIsReportedInItsOwnWordsAndLeavesNothing) {
    // A sound server failure comes back as "<call> failed (<code>)", with no file, no start time
    // and no log line.
    source->failure = SystemAudioFailure{"pa_context_connect", -6};
    const QString path = file("system.aac");
    const std::optional<CoreAudio::Failure> failure = capture->start(path);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text(), "pa_context_connect failed (-6)");
    EXPECT_FALSE(source->isRunning());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(capture->startedAt(), std::nullopt);
    EXPECT_TRUE(log.messages().isEmpty());
    capture->stop(); // harmless after a failed start
    capture->stop();
}

TEST_F(SystemAudioCaptureTest, UnwritableFileStopsTheSourceAndReportsTheFileError) {
    // A plain file named blocker makes "blocker/system.aac" impossible to create.
    QFile blocker(file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = file("blocker/system.aac"); // a file where a folder should be

    media::AacWriter probeWriter;
    // The expected text comes from opening a separate AacWriter with the same settings, so the
    // check matches whatever error the writer reports for this path.
    const media::Status expected = probeWriter.open(path.toStdString(), {48000, 1},
                                                    {media::Container::adts, 48000, 1, SystemAudioCapture::bitRate});
    ASSERT_FALSE(expected.ok());

    const std::optional<CoreAudio::Failure> failure = capture->start(path);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text().toStdString(), expected.error().text());
    // The source was started once and then stopped: it starts before the file is opened and is
    // shut down when the file fails.
    EXPECT_EQ(source->starts(), 1);
    EXPECT_FALSE(source->isRunning());
    EXPECT_EQ(capture->startedAt(), std::nullopt);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(SystemAudioPeak, LooksAtEveryEighthFrameOfTheFirstChannel) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        int channels;
        float peak;
    };
    std::vector<float> loudOffGrid(64, 0.1f);
    loudOffGrid[3] = 0.9f; // frame 3 is not looked at
    std::vector<float> stereo(32, 0.0f);
    stereo[1] = 0.8f;  // second channel of frame 0: ignored
    stereo[16] = -0.4f; // first channel of frame 8
    // Traced: with one channel, frames 0 and 8 are read, and |−1.7| is clamped to 1.0. In the
    // stereo case of 16 frames, samples 0 and 16 are read, giving |−0.4| = 0.4, and sample 1, the
    // second channel, is skipped.
    const Case cases[] = {
        {"no frames", {}, 1, 0.0f},
        {"louder than full scale", {0.2f, 0, 0, 0, 0, 0, 0, 0, -1.7f}, 1, 1.0f},
        {"off the grid", loudOffGrid, 1, 0.1f},
        {"stereo", stereo, 2, 0.4f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(SystemAudioCapture::peakOf(c.samples, c.channels), c.peak) << c.name;
}

} // namespace
