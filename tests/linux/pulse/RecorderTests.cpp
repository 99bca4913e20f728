// The recorder against a real PulseAudio daemon whose microphone is fed with
// speech or silence.
#include "DecodedAudio.h"
#include "fakes/TestSupport.h"
#include "fixtures/PulseAudioFixture.h"
#include "media/Probe.h"
#include "platform/linux/pulse/PulseRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tandemo::pulse {
namespace {

using namespace std::chrono_literals;
using testing::PulseAudioFixture;

const RecordingSettings dictationTake{};  // M4A, 16 kHz mono, 48 kbit/s
// ADTS at 24 kHz; the other settings keep their defaults.
const RecordingSettings meetingTrack{.container = RecordingSettings::Container::adts, .sampleRate = 24000};
// Samples per AAC frame. The encoder writes whole frames, so lengths are compared with this as the
// tolerance.
constexpr int aacFrame = 1024;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pulse.start()) << pulse.error().toStdString(); }

    // A recorder for `file` in the scratch folder that counts its endings.
    std::unique_ptr<PulseRecorder> makeRecorder(const QString& file, const RecordingSettings& settings = dictationTake) {
        // Kept in the fixture, so a test can open the file after the recorder stops.
        path = QDir(pulse.scratchDir()).filePath(file);
        auto creation = factory.create(path, settings);
        // The factory returns either a recorder or error text. On error this returns null.
        auto* made = std::get_if<std::unique_ptr<AudioRecorder>>(&creation);
        if (!made) return nullptr;
        // The downcast relies on this factory making PulseRecorder objects. The tests need
        // framesCaptured and inputRate, which AudioRecorder does not offer.
        std::unique_ptr<PulseRecorder> recorder(static_cast<PulseRecorder*>(made->release()));
        recorder->setFinishedHandler([this](bool successfully) { endings.push_back(successfully); });
        return recorder;
    }

    // Frames of the file's rate that the recorder captured (at the input's rate).
    static std::int64_t expectedSamples(const PulseRecorder& recorder, int fileRate) {
        // Integer rescaling that drops the remainder. For example, 32000 frames at a 48000 Hz
        // input give 32000 * 16000 / 48000 = 10666 samples at 16 kHz.
        return recorder.framesCaptured() * fileRate / recorder.inputRate();
    }

    bool waitForEnding() {
        return testing::processEventsUntil([this] { return !endings.empty(); });
    }

    PulseAudioFixture pulse;
    PulseRecorderFactory factory;
    QString path;
    std::vector<bool> endings;
};

TEST_F(RecorderTest, SpokenTakeIsAnM4AOfTheCapturedLengthWithAudibleLevels) {
    const QString speech = pulse.speechFile(QStringLiteral("Hello world, this is a dictation test."));
    ASSERT_FALSE(speech.isEmpty());
    auto recorder = makeRecorder(QStringLiteral("take.m4a"));
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->recordFor(300s));
    EXPECT_TRUE(recorder->isRecording());

    // Plays the speech into the fixture's microphone source while the recorder captures.
    QProcess* player = pulse.startPlaying(QString::fromLatin1(PulseAudioFixture::microphoneInput), speech);
    float loudest = -160.0f;
    // Polls the meter on each pass until the player ends, keeping the loudest reading.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        recorder->updateMeters();
        loudest = std::max(loudest, recorder->averagePower(0));
        return player->state() == QProcess::NotRunning;
    }));
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());

    // The file is complete when stop() returns; the handler follows on the main thread.
    const testing::DecodedAudio decoded = testing::decodeAudio(path.toStdString());
    // stop() has already returned, so the file is complete and can be decoded before the finished
    // handler runs.
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.sampleRate, 16000);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(decoded.decodeErrors, 0);
    // The length the file should have, computed from what the recorder captured at its input rate.
    const std::int64_t expected = expectedSamples(*recorder, 16000);
    EXPECT_GT(expected, 16000);  // the speech lasts well over a second
    // Within one AAC frame of the captured length, in both the decoder's count and the probe's.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), static_cast<double>(expected), aacFrame);
    const auto probed = media::probe(path.toStdString());
    ASSERT_TRUE(probed.ok());
    EXPECT_NEAR(static_cast<double>(probed.value().samples), static_cast<double>(expected), aacFrame);
    EXPECT_GT(decoded.powerDecibels(), -40.0f);
    EXPECT_GT(loudest, -40.0f);

    // The handler runs later on the main thread; it reports exactly one successful ending.
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(endings, std::vector<bool>{true});
    recorder->updateMeters();
    // After stopping, the mono channel 0 reads the -160 floor, and channel 1 does not exist, so it
    // reads NaN.
    EXPECT_EQ(recorder->averagePower(0), -160.0f);  // nothing is being recorded
    EXPECT_TRUE(std::isnan(recorder->averagePower(1)));
}

TEST_F(RecorderTest, SilenceMetersAtTheFloor) {
    auto recorder = makeRecorder(QStringLiteral("silence.m4a"));
    ASSERT_TRUE(recorder->recordFor(300s));
    float loudest = -200.0f;
    ASSERT_TRUE(testing::processEventsUntil([&] {
        recorder->updateMeters();
        loudest = std::max(loudest, recorder->averagePower(0));
        // Stops polling once a full second of input has been captured.
        return recorder->framesCaptured() >= recorder->inputRate();
    }));
    EXPECT_LE(loudest, -150.0f);
    recorder->stop();
    // The written file stays at or below -100 dBFS, as well as the meter.
    EXPECT_LE(testing::decodeAudio(path.toStdString()).powerDecibels(), -100.0f);
}

TEST_F(RecorderTest, StopsByItselfAtTheMaximumWithExactlyThatMuchAudio) {
    pulse.startPlaying(QString::fromLatin1(PulseAudioFixture::microphoneInput),
                       pulse.toneFile(3.0, 440.0, 0.5));
    auto recorder = makeRecorder(QStringLiteral("limited.m4a"));
    ASSERT_TRUE(recorder->recordFor(700ms));
    // The recorder ends by itself at the limit; the test never calls stop() before this.
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(endings, std::vector<bool>{true});
    EXPECT_FALSE(recorder->isRecording());
    // Exactly 0.7 s of input frames. For example, a 48000 Hz input gives 33600 frames.
    EXPECT_EQ(recorder->framesCaptured(), recorder->inputRate() * 7 / 10);
    const auto probed = media::probe(path.toStdString());
    ASSERT_TRUE(probed.ok());
    // The tolerance is one AAC frame at the file's 16 kHz, that is 1024/16000 = 0.064 s.
    EXPECT_NEAR(probed.value().durationSeconds(), 0.7, double(aacFrame) / 16000);
    recorder->stop();  // the owner's stop after the limit changes nothing
    EXPECT_EQ(endings.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(RecorderTest, KilledServerEndsTheTakeWithAValidFile) {
    const QString speech = pulse.speechFile(QStringLiteral("The sound server goes away in the middle of this."));
    auto recorder = makeRecorder(QStringLiteral("cut.m4a"));
    ASSERT_TRUE(recorder->recordFor(300s));
    pulse.startPlaying(QString::fromLatin1(PulseAudioFixture::microphoneInput), speech);
    // Waits for at least one second of captured input before killing the daemon.
    ASSERT_TRUE(testing::processEventsUntil([&] { return recorder->framesCaptured() >= recorder->inputRate(); }));
    pulse.killDaemon();

    ASSERT_TRUE(waitForEnding());
    // Losing the server ends the take as a success, with a file that decodes without errors.
    EXPECT_EQ(endings, std::vector<bool>{true});
    EXPECT_FALSE(recorder->isRecording());
    const testing::DecodedAudio decoded = testing::decodeAudio(path.toStdString());
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.decodeErrors, 0);
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), static_cast<double>(expectedSamples(*recorder, 16000)),
                aacFrame);
    EXPECT_GT(decoded.powerDecibels(), -40.0f);
    // A stop after the ending produces no second ending.
    recorder->stop();
    EXPECT_EQ(endings.size(), 1u);
}

TEST_F(RecorderTest, DeleteRecordingEndsTheTakeAndRemovesTheFile) {
    auto recorder = makeRecorder(QStringLiteral("deleted.m4a"));
    ASSERT_TRUE(recorder->recordFor(300s));
    ASSERT_TRUE(testing::processEventsUntil([&] { return recorder->framesCaptured() > 0; }));
    // Deleting stops the recording and removes the file at once. The ending is still reported
    // afterwards, exactly once.
    EXPECT_TRUE(recorder->deleteRecording());
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(endings.size(), 1u);
}

TEST_F(RecorderTest, WithoutAServerNothingStartsAndNoFileIsLeft) {
    pulse.killDaemon();
    auto recorder = makeRecorder(QStringLiteral("never.m4a"));
    // With no daemon the start fails, and no file is created.
    EXPECT_FALSE(recorder->recordFor(300s));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(QFileInfo::exists(path));
    recorder->stop();
    // Lets any queued handler run, so the empty endings show that none was posted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(endings.empty());
}

TEST_F(RecorderTest, ASecondStartIsRefused) {
    auto recorder = makeRecorder(QStringLiteral("once.aac"), meetingTrack);
    ASSERT_TRUE(recorder->recordFor(300s));
    // A second start while recording is refused.
    EXPECT_FALSE(recorder->recordFor(300s));
    recorder->stop();
    // A stopped recorder cannot be started again.
    EXPECT_FALSE(recorder->recordFor(300s));
}

TEST_F(RecorderTest, FactoryRefusesWhatItCannotRecord) {
    struct Case {
        const char* name;
        RecordingSettings settings;
        QString folder;
    };
    const QString scratch = pulse.scratchDir();
    // Each case changes one thing from the defaults: a setting, or a folder that does not exist.
    const Case cases[] = {
        {"rate too low", RecordingSettings{.sampleRate = 4000}, scratch},
        {"no channels", RecordingSettings{.channels = 0}, scratch},
        {"six channels", RecordingSettings{.channels = 6}, scratch},
        {"no bit rate", RecordingSettings{.bitRate = 0}, scratch},
        {"missing folder", RecordingSettings{}, scratch + QStringLiteral("/missing")},
    };
    for (const Case& c : cases) {
        auto creation = factory.create(c.folder + QStringLiteral("/x.m4a"), c.settings);
        // A QString result is the factory's refusal message.
        EXPECT_TRUE(std::holds_alternative<QString>(creation)) << c.name;
    }
}

} // namespace
} // namespace tandemo::pulse
