/*
 * Runs the crash child twenty times with random stop and kill delays, then starts a fresh
 * controller on the folder it left, checking that this yields exactly one pending meeting with a
 * playable mix and no stray files. The random seed is traced with every failure so a run can be
 * reproduced. When the child died before meeting.json was written, expectedDuration predicts the
 * duration recovery should store, and only then must the raw tracks be gone. The number of
 * iterations that needed recovery is reported as a test property.
 */
#include "MeetingFixture.h"

#include "media/Probe.h"

#include <QFileInfo>
#include <QProcess>

#include <random>

namespace tandemo::meetingtest {
namespace {

class MeetingCrashTest : public MeetingFixture {
protected:
    // What recovery should compute for a folder: the latest track's
    // modification time less the start in "tracks.json".
    std::optional<double> expectedDuration(const QString& folder) const {
        // Gives nothing when meeting.json already exists (the meeting was saved before the kill)
        // or when tracks.json is missing or unparsable; otherwise, for example, a start of
        // 10:00:00.000 and system.aac modified at 10:00:01.250 gives 1.25, never less than 0.
        const QDir dir(QDir(root()).filePath(folder));
        if (QFile::exists(dir.filePath("meeting.json")) || !QFile::exists(dir.filePath("tracks.json"))) return std::nullopt;
        const auto tracks = MeetingController::Tracks::fromJson(tandemo::testing::readFile(dir.filePath("tracks.json")));
        if (!tracks) return std::nullopt;
        const QDateTime modified = QFileInfo(dir.filePath("system.aac")).lastModified().toUTC();
        return std::max(0.0, double(tracks->startedAt.msecsTo(modified)) / 1000.0);
    }
};

TEST_F(MeetingCrashTest, RecordingKilledAtAnyMomentIsRecoveredWhole) {
    // A fresh hardware seed each run; the trace prints it so a failing sequence can be replayed
    // with a fixed seed.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Stop falls between 50 and 700 ms and the kill between 0 and 900 ms, so the kill may land
    // before the stop, during mixing or saving, or after everything finished.
    std::uniform_int_distribution<int> stopAfter(50, 700);
    std::uniform_int_distribution<int> killAfter(0, 900);
    int recovered = 0;

    for (int iteration = 0; iteration < 20; ++iteration) {
        const int stopMs = stopAfter(random);
        const int killMs = killAfter(random);
        SCOPED_TRACE(::testing::Message() << "iteration " << iteration << ": stop after " << stopMs << " ms, kill after "
                                          << killMs << " ms");
        // Removing every meeting folder and clearing the log makes the single-folder and log
        // checks below refer to this iteration's child only.
        for (const QString& folder : folders()) QDir(QDir(root()).filePath(folder)).removeRecursively();
        log.clear();

        QProcess child;
        child.start(QStringLiteral(MEETING_CRASH_CHILD),
                    {paths.applicationSupport(), QString::number(stopMs), QString::number(killMs)});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return child.state() == QProcess::NotRunning; }));
        // CrashExit shows the signal ended the child, not its own exit codes 2 or 3; stderr is
        // printed when it did not.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
        ASSERT_TRUE(child.readAllStandardOutput().contains("recording"));

        // The child's only meeting folder is named by its UUID in upper case without braces, which
        // is what the id comparison below relies on.
        ASSERT_EQ(folders().size(), 1);
        const QString id = folders().front();
        const std::optional<double> duration = expectedDuration(id);

        // The next start.
        MeetingController relaunched({session, detector, calendar, panel, microphone, recorders, systemAudio,
                                      uploads, workspace, preferences, paths, appInfo, clock, clock});
        // Built from the fixture's fakes, with the virtual clock serving as both clock and
        // scheduler, as in the fixture's own controller.
        relaunched.start();
        // Recovery is logged only for an unfinished meeting; mixing runs on its own thread, so the
        // test waits for the saved or mix-failed line before looking at the result.
        if (log.contains("meeting: recovering " + id)) {
            ++recovered;
            ASSERT_TRUE(until([&] { return log.messages().join("\n").contains(QRegularExpression("meeting: (saved|mix failed)")); }));
        }

        ASSERT_EQ(relaunched.pending().size(), 1u) << log.messages().join("\n").toStdString();
        const PendingMeeting& meeting = relaunched.pending().front();
        EXPECT_EQ(meeting.id.toString(QUuid::WithoutBraces).toUpper(), id);
        if (duration) {
            EXPECT_NEAR(meeting.durationSeconds, *duration, 0.001);
        }
        const media::Result<media::AudioInfo> info = media::probe(meeting.audioFile(paths).toStdString());
        ASSERT_TRUE(info.ok()) << info.error().text();
        // The child fed at least one second before printing "recording", and the mixer refuses
        // tracks of half a second or less, so a usable mix must be longer than 0.5 s.
        EXPECT_GT(info.value().durationSeconds(), 0.5);
        // Nothing half-written stays behind; raw tracks only where the record was
        // saved before a crash cut their deletion short.
        const QStringList files = filesIn(id);
        EXPECT_TRUE(files.contains("meeting.json") && files.contains("meeting.m4a"));
        for (const QString& name : files)
            EXPECT_TRUE(QStringList({"meeting.json", "meeting.m4a", "system.aac", "tracks.json"}).contains(name))
                << name.toStdString();
        // A recovered folder must hold only the record and its mix.
        if (duration) {
            EXPECT_EQ(files, (QStringList{"meeting.json", "meeting.m4a"}));
        }
    }
    RecordProperty("recovered", recovered);
}

} // namespace
} // namespace tandemo::meetingtest
