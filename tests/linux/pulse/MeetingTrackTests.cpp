// The meeting microphone track survives its process being killed.
#include "DecodedAudio.h"
#include "fakes/TestSupport.h"
#include "fixtures/PulseAudioFixture.h"
#include "media/Probe.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace tandemo::pulse {
namespace {

using testing::PulseAudioFixture;

TEST(MeetingTrack, ATrackCutBySigkillDecodesUpToItsLastWholeFrame) {
    PulseAudioFixture pulse;
    ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
    const QString speech = pulse.speechFile(QStringLiteral("This meeting ends when the process is killed."));
    const QString track = QDir(pulse.scratchDir()).filePath(QStringLiteral("mic.aac"));

    QProcess recorder;
    recorder.start(QStringLiteral(TANDEMO_RECORDING_PROCESS), {track});
    ASSERT_TRUE(recorder.waitForReadyRead(10000)) << recorder.readAllStandardError().toStdString();
    ASSERT_EQ(recorder.readLine().trimmed(), QByteArray("recording"));
    pulse.startPlaying(QString::fromLatin1(PulseAudioFixture::microphoneInput), speech);
    // About 1.5 s at 48 kbit/s has reached the disk.
    ASSERT_TRUE(testing::processEventsUntil([&] { return QFileInfo(track).size() > 9000; }));
    ::kill(static_cast<pid_t>(recorder.processId()), SIGKILL);
    ASSERT_TRUE(recorder.waitForFinished());

    const testing::DecodedAudio decoded = testing::decodeAudio(track.toStdString());
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.sampleRate, 24000);
    EXPECT_LE(decoded.decodeErrors, 1);  // at most the frame the kill cut in two
    EXPECT_EQ(decoded.samples.size() % 1024, 0u);
    EXPECT_GT(decoded.seconds(), 1.0);
    EXPECT_GT(decoded.powerDecibels(), -45.0f);
    const auto probed = media::probe(track.toStdString());
    ASSERT_TRUE(probed.ok());
    // The probe leaves the encoder's priming frame out; the decoder keeps it.
    EXPECT_EQ(probed.value().samples + 1024, static_cast<std::int64_t>(decoded.samples.size()));
}

} // namespace
} // namespace tandemo::pulse
