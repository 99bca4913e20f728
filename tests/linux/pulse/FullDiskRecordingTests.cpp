// A meeting track recorded from a real microphone onto a disk that fills up
// while it records. The recorder says so in the log, goes on until it is
// stopped, and reports the recording as not ended well; what reached the disk
// before it filled decodes to its last whole frame and mixes into a meeting.
//
// The full disk is a small tmpfs (root, or a user allowed to mount); elsewhere
// the test is skipped and says why.
#include "DecodedAudio.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestSupport.h"
#include "fixtures/PulseAudioFixture.h"
#include "log/Log.h"
#include "media/Mixdown.h"
#include "media/Probe.h"
#include "platform/linux/pulse/PulseRecorder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandemo::pulse {
namespace {

using namespace std::chrono_literals;
using testing::PulseAudioFixture;
using testing::SmallDisk;

TEST(FullDiskRecording, AMeetingTrackKeepsWhatReachedTheDiskAndTheRecorderSaysItFailed) {
    PulseAudioFixture pulse;
    ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
    const QString folder = QDir(pulse.scratchDir()).filePath(QStringLiteral("meeting"));
    SmallDisk disk(folder);
    if (!disk.error().isEmpty())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    const QString speech = pulse.speechFile(
        QStringLiteral("This meeting goes on for a while after the disk under its recording has filled up, "
                       "and the recorder has to keep what it wrote before that moment."));
    disk.fill(8192); // about a second and a half of the track

    const QString track = QDir(folder).filePath(QStringLiteral("mic.aac"));
    PulseRecorderFactory factory;
    auto creation = factory.create(track, {.container = RecordingSettings::Container::adts, .sampleRate = 24000});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AudioRecorder>>(creation));
    std::unique_ptr<AudioRecorder> recorder = std::move(std::get<std::unique_ptr<AudioRecorder>>(creation));
    std::vector<bool> endings;
    recorder->setFinishedHandler([&](bool successfully) { endings.push_back(successfully); });
    LogRecorder log;
    ASSERT_TRUE(recorder->recordFor(60s));
    pulse.startPlaying(QString::fromLatin1(PulseAudioFixture::microphoneInput), speech);

    const QString failed = QStringLiteral("pulse: recorder write failed (write audio to %1 failed (-28))").arg(track);
    ASSERT_TRUE(::tandemo::testing::processEventsUntil([&] { return log.contains(failed); }))
        << log.messages().join(u'\n').toStdString();
    EXPECT_TRUE(recorder->isRecording()) << "the recording goes on until it is stopped";
    recorder->stop();
    ASSERT_TRUE(::tandemo::testing::processEventsUntil([&] { return !endings.empty(); }));
    EXPECT_EQ(endings, std::vector<bool>{false}) << "the recording is not reported as ended well";
    EXPECT_EQ(log.messages().count(failed), 1) << "said once, not for every buffer";

    const testing::DecodedAudio decoded = testing::decodeAudio(track.toStdString());
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.sampleRate, 24000);
    EXPECT_LE(decoded.decodeErrors, 1); // at most the frame the full disk cut in two
    EXPECT_GT(decoded.seconds(), 0.8);
    EXPECT_GT(decoded.powerDecibels(), -45.0f) << "the speech is there";

    // Once there is room, the track mixes into a meeting as long as it plays.
    const QString mix = QDir(pulse.scratchDir()).filePath(QStringLiteral("meeting.m4a"));
    ASSERT_TRUE(media::mixdown({{track.toStdString(), 0.0}}, mix.toStdString()).ok());
    const auto mixed = media::probe(mix.toStdString());
    ASSERT_TRUE(mixed.ok());
    EXPECT_NEAR(mixed.value().durationSeconds(), decoded.seconds(), 0.1);
}

} // namespace
} // namespace tandemo::pulse
