/*
 * Tests how MeetingController, when started, finds recordings a previous run left unfinished in
 * the recordings root, then mixes and saves them. leaveRecording builds such a leftover: a folder
 * named by an upper-case UUID, a system track of a chosen length, a mic file that is not audio,
 * and usually a tracks.json. The tests start the controller, wait for a "saved" or "mix failed"
 * log line, and then check the folder's files, the pending list and what the island shows. The
 * later tests make real short recordings and use a relaunched controller to show that raw tracks
 * survive until a record is written.
 */
#include "MeetingFixture.h"

#include "media/Probe.h"

namespace tandemo::meetingtest {
namespace {

class MeetingRecoveryTest : public MeetingFixture {
protected:
    // An interrupted recording: tracks.json and the given raw tracks.
    QString leaveRecording(const QDateTime& startedAt, double systemSeconds, bool withTracksJson = true) {
        const QUuid id = QUuid::createUuid();
        const QString name = id.toString(QUuid::WithoutBraces).toUpper();
        const QDir folder(QDir(root()).filePath(name));
        QDir().mkpath(folder.path());
        // No system track is written when systemSeconds is zero or less, which leaves a folder
        // holding only the mic file.
        if (systemSeconds > 0) writeTrack(folder.filePath("system.aac"), systemSeconds);
        tandemo::testing::writeFile(folder.filePath("mic.aac"), "not audio");
        if (withTracksJson) {
            // startedAt fills the first and last time fields, and the middle one is 300 ms later.
            const MeetingController::Tracks tracks{"Interrupted", startedAt, startedAt.addMSecs(300), startedAt};
            tandemo::testing::writeFile(folder.filePath("tracks.json"), tracks.toJson());
        }
        // The returned name is the folder name and the upper-case UUID text, so tests use it both
        // as a path and in expected log lines.
        return name;
    }
    void touch(const QString& path, const QDateTime& modified) {
        // The file is opened read-write because setFileTime works only on an open file; this is
        // how tests set the modification times that recovery turns into a length.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QString file(const QString& folder, const QString& name) const {
        return QDir(QDir(root()).filePath(folder)).filePath(name);
    }
    // True when any captured line starts with prefix, for lines that go on with an id, a length or
    // an error.
    bool logged(const QString& prefix) const {
        const QStringList lines = log.messages();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
    }
};

TEST_F(MeetingRecoveryTest, InterruptedRecordingIsSavedWithTheLengthItsFilesShow) {
    const QDateTime startedAt = clock.now().addDays(-1);
    // The track holds two seconds of audio, but its modification times are 2400 s and 2399 s after
    // the start. The saved length is 2400 s, the later time minus the start, while the probed mix
    // stays about 2 s long.
    const QString id = leaveRecording(startedAt, 2.0);
    // Cut off 40 minutes in: the later of the two tracks counts, not the launch time.
    touch(file(id, "system.aac"), startedAt.addSecs(2400));
    touch(file(id, "mic.aac"), startedAt.addSecs(2399));
    // A leftover partial mix file; the final file list shows that it is removed.
    tandemo::testing::writeFile(file(id, "meeting.m4a.partial-4711-1"), "half a mix");

    // The "recovering" line is logged by the time start returns and the phase is still the default
    // one, while the result arrives later, hence the wait with until.
    controller().start();
    EXPECT_TRUE(log.contains("meeting: recovering " + id));
    EXPECT_EQ(controller().phase(), MeetingController::Phase{});
    ASSERT_TRUE(until([&] { return logged("meeting: saved") || logged("meeting: mix failed"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: saved %1 2400s").arg(id)));
    EXPECT_EQ(filesIn(id), (QStringList{"meeting.json", "meeting.m4a"}));
    ASSERT_EQ(controller().pending().size(), 1u);
    const PendingMeeting& meeting = controller().pending().front();
    EXPECT_EQ(meeting.title, "Interrupted");
    EXPECT_EQ(meeting.recordedAt, startedAt);
    EXPECT_EQ(meeting.durationSeconds, 2400.0);
    const media::Result<media::AudioInfo> info = media::probe(meeting.audioFile(paths).toStdString());
    ASSERT_TRUE(info.ok());
    EXPECT_NEAR(info.value().durationSeconds(), 2.0, 0.1);
    EXPECT_EQ(shown(), island::State(island::Hidden{})); // never "Saving…"
}

TEST_F(MeetingRecoveryTest, WhatIsNotARecordingIsLeftAlone) {
    // Four things recovery must skip: a folder without tracks.json, a folder named by a UUID in
    // lower case (made by renaming the upper-case folder), a folder not named by a UUID, and a
    // loose file.
    const QString withoutTracks = leaveRecording(clock.now().addSecs(-600), 1.0, false);
    const QString lowerCase = leaveRecording(clock.now().addSecs(-600), 1.0).toLower();
    QDir(root()).rename(lowerCase.toUpper(), lowerCase);
    QDir().mkpath(QDir(root()).filePath("notes"));
    tandemo::testing::writeFile(QDir(root()).filePath("stray.txt"), "x");
    // settle gives any recovery work time to run, and afterwards the folder list must still equal
    // this snapshot.
    const QStringList before = folders();

    controller().start();
    settle();
    EXPECT_FALSE(logged("meeting: recovering"));
    EXPECT_EQ(folders(), before);
    EXPECT_EQ(filesIn(withoutTracks), (QStringList{"mic.aac", "system.aac"}));
    EXPECT_TRUE(QFile::exists(QDir(root()).filePath("stray.txt")));
}

TEST_F(MeetingRecoveryTest, ADeliveredMeetingWhoseRemovalWasCutShortIsNeitherPendingNorLeftBehind) {
    // Delivered and being removed when the application was killed: the folder
    // was already out of the way, its record gone, its recording not yet.
    const PendingMeeting delivered{QUuid::createUuid(), "Delivered", clock.now().addSecs(-600), 60.0, std::nullopt};
    delivered.save(paths);
    tandemo::testing::writeFile(delivered.audioFile(paths), "audio");
    const PendingMeeting waiting{QUuid::createUuid(), "Waiting", clock.now().addSecs(-300), 60.0, std::nullopt};
    waiting.save(paths);
    tandemo::testing::writeFile(waiting.audioFile(paths), "audio");
    const QString name = delivered.id.toString(QUuid::WithoutBraces).toUpper();
    // Renaming with the ".discarded-" prefix is what takes a folder out of PendingMeeting::all, as
    // the next check shows. Removing its meeting.json leaves that folder holding only audio.
    ASSERT_TRUE(QDir(root()).rename(name, ".discarded-" + name));
    EXPECT_EQ(PendingMeeting::all(paths).size(), 1u) << "half removed, it is no longer pending";
    QFile::remove(QDir(root()).filePath(".discarded-" + name + "/meeting.json"));

    controller().start();
    settle();
    // Hidden entries are listed too, so only the waiting meeting's folder remains and the
    // half-removed folder is deleted rather than recovered.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{waiting.id.toString(QUuid::WithoutBraces).toUpper()});

    // And a delivery's removal goes that way.
    waiting.discard(paths);
    // Listing hidden entries shows that discard leaves no ".discarded-" folder behind.
    EXPECT_TRUE(QDir(root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(MeetingRecoveryTest, FailedRecoveryKeepsEverythingForTheNextLaunch) {
    // A 0.3 s system track cannot be mixed, so recovery fails. The folder keeps all three files,
    // with tracks.json unchanged byte for byte, nothing becomes pending, and the island shows the
    // error message.
    const QString id = leaveRecording(clock.now().addSecs(-600), 0.3);
    const QByteArray tracks = tandemo::testing::readFile(file(id, "tracks.json"));
    controller().start();
    ASSERT_TRUE(until([&] { return logged("meeting: mix failed"); }));
    EXPECT_TRUE(log.contains("meeting: mix failed Nothing was recorded failed (-1)"));
    EXPECT_EQ(filesIn(id), (QStringList{"mic.aac", "system.aac", "tracks.json"}));
    EXPECT_EQ(tandemo::testing::readFile(file(id, "tracks.json")), tracks);
    EXPECT_TRUE(controller().pending().empty());
    EXPECT_EQ(shown(), island::State(island::Message{"Couldn't save the recording", true}));
}

TEST_F(MeetingRecoveryTest, FailedRecoveryLeavesARunningRecordingsIndicatorAlone) {
    leaveRecording(clock.now().addSecs(-600), 0.3);
    // A manual recording is running when recovery fails, so the island must keep showing that
    // recording's state rather than the error message.
    controller().startManually();
    const island::State indicator = shown();
    controller().start();
    ASSERT_TRUE(until([&] { return logged("meeting: mix failed"); }));
    EXPECT_EQ(shown(), indicator);
}

TEST_F(MeetingRecoveryTest, MixedButUnsavedRecordingIsMixedAgain) {
    const QDateTime startedAt = clock.now().addSecs(-3600);
    // This folder has a mix but no meeting.json, so it is mixed again over the truncated file; its
    // length is 90 s, the later of the two track times.
    const QString unsaved = leaveRecording(startedAt, 1.0);
    tandemo::testing::writeFile(file(unsaved, "meeting.m4a"), "cut short");
    touch(file(unsaved, "system.aac"), startedAt.addSecs(90));
    touch(file(unsaved, "mic.aac"), startedAt.addSecs(60));
    // Saved, with raw files a crash kept from being deleted: pending already.
    const QString saved = leaveRecording(startedAt, 1.0);
    // This folder has meeting.json, so recovery skips it and its mix stays as written, making two
    // pending meetings once the other one is saved.
    PendingMeeting{QUuid::fromString(saved), "Saved", startedAt, 12, std::nullopt}.save(paths);
    tandemo::testing::writeFile(file(saved, "meeting.m4a"), "the saved mix");

    controller().start();
    EXPECT_TRUE(log.contains("meeting: recovering " + unsaved));
    EXPECT_FALSE(log.contains("meeting: recovering " + saved));
    ASSERT_TRUE(until([&] { return logged("meeting: saved") || logged("meeting: mix failed"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: saved %1 90s").arg(unsaved)));
    EXPECT_TRUE(media::probe(file(unsaved, "meeting.m4a").toStdString()).ok());
    EXPECT_EQ(tandemo::testing::readFile(file(saved, "meeting.m4a")), "the saved mix");
    EXPECT_EQ(controller().pending().size(), 2u);
}

TEST_F(MeetingRecoveryTest, ShortRecordingThatCannotBeMixedIsDropped) {
    struct Case {
        std::chrono::seconds length;
        bool kept;
    };
    // start runs once before the loop. The 3 s case comes first, so its folder is gone by the time
    // value(0) picks the next recording's folder.
    controller().start();
    for (const Case c : {Case{3s, false}, Case{5s, true}}) {
        log.clear();
        controller().startManually();
        const QString id = folders().value(0);
        clock.advance(c.length);
        controller().stop();
        ASSERT_TRUE(until([&] { return controller().phase().kind == MeetingController::Phase::idle; }));
        // No audio is played, so both mixes fail. The 3 s recording is then deleted, while the 5 s
        // one keeps its folder and tracks.json for a later recovery.
        EXPECT_TRUE(log.contains("meeting: mix failed Nothing was recorded failed (-1)"));
        EXPECT_EQ(folders().contains(id), c.kept) << c.length.count();
        if (c.kept) {
            EXPECT_TRUE(filesIn(id).contains("tracks.json"));
        }
    }
}

TEST_F(MeetingRecoveryTest, RawTracksStayUntilTheRecordIsSaved) {
    controller().start();
    controller().startManually();
    const QString id = folders().value(0);
    // One second of system audio over 8 s of clock time gives the mix content; turning
    // meeting.json into a directory makes writing the record fail.
    playSystemAudio(1.0);
    clock.advance(8s);
    QDir().mkpath(file(id, "meeting.json")); // the record cannot be written
    controller().stop();
    ASSERT_TRUE(until([&] { return controller().phase().kind == MeetingController::Phase::idle; }));
    // The save failure is logged with the folder name, no "saved" line appears, and the raw system
    // track and tracks.json stay in place.
    EXPECT_TRUE(log.contains("meeting: save failed " + id));
    EXPECT_FALSE(logged("meeting: saved"));
    EXPECT_TRUE(filesIn(id).contains("system.aac"));
    EXPECT_TRUE(filesIn(id).contains("tracks.json"));
    EXPECT_EQ(shown(), island::State(island::Message{"Couldn't save the recording", true}));

    // Once the record can be written, the next launch finishes the job.
    QDir(file(id, "meeting.json")).removeRecursively();
    log.clear();
    // A fresh controller over the fixture's same dependencies acts as the next launch. Its start
    // finds the folder, which still has tracks.json and no record, and recovers it.
    MeetingController relaunched({session, detector, calendar, panel, microphone, recorders, systemAudio, uploads,
                                  workspace, preferences, paths, appInfo, clock, clock});
    relaunched.start();
    EXPECT_TRUE(log.contains("meeting: recovering " + id));
    ASSERT_TRUE(until([&] { return logged("meeting: saved"); }));
    // After a successful save only the record and the mix remain, so the raw tracks go only once
    // the record is written.
    EXPECT_EQ(filesIn(id), (QStringList{"meeting.json", "meeting.m4a"}));
}

} // namespace
} // namespace tandemo::meetingtest
