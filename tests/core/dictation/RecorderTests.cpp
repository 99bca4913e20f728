/*
 * Checks Recorder, which starts and stops one audio take through an audio-recorder factory,
 * writing a file into the temporary folder. start returns no value on success and an error message
 * on failure. stop hands back the file path at most once, and cancel removes the file. Both leave
 * the recorder empty again. A limit callback fires when the underlying recorder ends without the
 * owner having asked, at the 300 s maximum or by the system. Because the factory and the recorder
 * share a virtual clock, those endings happen only when a test advances it.
 */
#include "core/dictation/Recorder.h"
#include "fakes/FakeAudioRecorder.h"
#include "fakes/FakePaths.h"
#include "fakes/VirtualClock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        recorder.onLimitReached = [this] { ++limits; };
    }
    // Lists the files actually on disk in the temporary folder, so tests can check whether a take
    // was deleted.
    QStringList takesOnDisk() const { return QDir(paths.temporary()).entryList(QDir::Files); }

    fakes::VirtualClock clock;
    fakes::FakePaths paths;
    fakes::FakeAudioRecorderFactory recorders{clock};
    // The one virtual clock fills both clock parameters, so timers and timestamps move together.
    Recorder recorder{recorders, paths, clock, clock};
    int limits = 0;
};

TEST_F(RecorderTest, ATakeIsAnAacFileInTheTemporaryFolderNamedByAnUpperCaseUuid) {
    // An empty optional means the start succeeded.
    ASSERT_EQ(recorder.start(), std::nullopt);
    const QFileInfo file(recorders.createdPaths.value(0));
    EXPECT_EQ(file.absolutePath(), QFileInfo(paths.temporary()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tandemo-dictation-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    // The settings ask for AAC in an MPEG-4 audio container, with a sample rate of 16000 and a
    // single channel. The maximum length handed to the factory is 300 s.
    EXPECT_EQ(recorders.lastSettings, (RecordingSettings{RecordingSettings::Format::mpeg4AAC,
                                                          RecordingSettings::Container::mpeg4Audio, 16000, 1, 48000,
                                                          96, true}));
    EXPECT_EQ(recorders.lastMaximum, 300s);
    EXPECT_EQ(recorder.startedAt(), clock.now());
    ASSERT_NE(recorder.audioRecorder(), nullptr);
    EXPECT_TRUE(recorder.audioRecorder()->isRecording());
}

TEST_F(RecorderTest, StopHandsOverTheFileOnceAndNeverDeletesIt) {
    // Stopping with nothing started is a no-op that returns no path.
    EXPECT_EQ(recorder.stop(), std::nullopt); // nothing started
    ASSERT_EQ(recorder.start(), std::nullopt);
    const auto file = recorder.stop();
    ASSERT_TRUE(file);
    EXPECT_TRUE(QFileInfo::exists(*file));
    EXPECT_EQ(recorder.stop(), std::nullopt);
    EXPECT_EQ(recorder.audioRecorder(), nullptr);
    EXPECT_EQ(recorder.startedAt(), std::nullopt);
    // Advancing past 300 s shows that stopping also drops the limit watch, so a stopped take never
    // reports the limit.
    clock.advance(400s);
    EXPECT_EQ(limits, 0);
}

TEST_F(RecorderTest, CancelLeavesNoFileBehind) {
    ASSERT_EQ(recorder.start(), std::nullopt);
    recorder.cancel();
    EXPECT_TRUE(takesOnDisk().isEmpty());
    EXPECT_EQ(recorder.stop(), std::nullopt);
    clock.advance(400s);
    EXPECT_EQ(limits, 0);
}

TEST_F(RecorderTest, TheLimitIsReportedOnceOnlyWhenTheRecorderStoppedByItself) {
    ASSERT_EQ(recorder.start(), std::nullopt);
    // At 299 s nothing has been reported. At exactly 300 s the limit fires once.
    clock.advance(299s);
    EXPECT_EQ(limits, 0);
    clock.advance(1s);
    EXPECT_EQ(limits, 1);
    // After the limit the recorder is kept, so the owner can still stop it and collect the file.
    EXPECT_FALSE(recorder.audioRecorder()->isRecording()); // still held until the owner stops
    EXPECT_TRUE(recorder.stop());
    clock.advance(1s);
    EXPECT_EQ(limits, 1);

    // Stopped by the owner one second before the limit: nothing.
    ASSERT_EQ(recorder.start(), std::nullopt);
    clock.advance(299s);
    EXPECT_TRUE(recorder.stop());
    clock.advance(10s);
    EXPECT_EQ(limits, 1);

    // The system ended the recording: reported like the limit.
    ASSERT_EQ(recorder.start(), std::nullopt);
    recorders.current->endBySystem();
    // The system ending is reported only when the clock runs its due work, not during the
    // endBySystem call itself.
    clock.runDue();
    EXPECT_EQ(limits, 2);
}

TEST_F(RecorderTest, AFailedStartReportsWhyAndKeepsNothing) {
    // A factory error is passed through word for word. A recorder that refuses to record gets a
    // fixed message instead, and neither failure leaves a recorder to stop.
    recorders.creationError = QStringLiteral("No input device");
    EXPECT_EQ(recorder.start(), QStringLiteral("No input device"));
    recorders.creationError.reset();
    recorders.refuseToRecord = true;
    EXPECT_EQ(recorder.start(), QStringLiteral("Couldn't start the microphone"));
    EXPECT_EQ(recorder.audioRecorder(), nullptr);
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

} // namespace
} // namespace tandemo
