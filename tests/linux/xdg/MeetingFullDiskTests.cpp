// A meeting finished on a full disk: the mix or its record cannot be written.
// The user is told the recording could not be saved, nothing is listed as
// pending that is not whole, the recorded tracks stay for the next launch, and
// that launch saves the meeting once there is room again.
//
// The full disk is a small tmpfs under the meetings folder (root, or a user
// allowed to mount); elsewhere the tests are skipped and say why.
#include "MeetingFixture.h"

#include "fakes/SmallDisk.h"
#include "media/Mixdown.h"
#include "media/Probe.h"

#include <QFileInfo>

namespace tandemo::meetingtest {
namespace {

using tandemo::testing::SmallDisk;

const island::State couldNotSave = island::Message{QStringLiteral("Couldn't save the recording"), true};

class FullDiskMeeting : public MeetingFixture {
protected:
    void SetUp() override {
        QDir().mkpath(root());
        disk = std::make_unique<SmallDisk>(root());
        if (!disk->error().isEmpty())
            GTEST_SKIP() << "cannot mount a small file system here: " << disk->error().toStdString();
    }

    QString only() const {
        const QStringList names = folders();
        return names.size() == 1 ? names.front() : QString();
    }
    QString file(const QString& name) const { return QDir(QDir(root()).filePath(only())).filePath(name); }
    double seconds(const QString& path) const {
        const media::Result<media::AudioInfo> info = media::probe(path.toStdString());
        return info.ok() ? info.value().durationSeconds() : -1.0;
    }
    bool finished() const {
        const QStringList lines = log.messages();
        return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("meeting: saved")) ||
                   line.startsWith(QStringLiteral("meeting: mix failed")) ||
                   line.startsWith(QStringLiteral("meeting: save failed"));
        });
    }

    // The next launch, with room made on the disk: recovery saves the meeting.
    void relaunchWithRoom(double expectedSeconds) {
        disk->makeRoom();
        log.clear();
        relaunch();
        controller().start();
        ASSERT_TRUE(log.contains(QStringLiteral("meeting: recovering ") + only()));
        ASSERT_TRUE(until([&] { return controller().pending().size() == 1; }));
        EXPECT_EQ(filesIn(only()), (QStringList{"meeting.json", "meeting.m4a"}));
        EXPECT_NEAR(seconds(file("meeting.m4a")), expectedSeconds, 0.1);
    }

    std::unique_ptr<SmallDisk> disk;
};

TEST_F(FullDiskMeeting, ARecordingStoppedOnAFullDiskIsNotSavedButItsTrackIsKeptForTheNextLaunch) {
    microphone.status = Microphone::Authorization::denied; // the system track only
    controller().start();
    controller().startManually();
    ASSERT_EQ(controller().phase().kind, MeetingController::Phase::recording);
    playSystemAudio(2.0);
    clock.advance(10s);

    disk->fill(); // the end of the track and the mix find no room
    controller().stop();
    ASSERT_TRUE(until([&] { return finished(); }));

    const QStringList lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& line) {
                                return line.startsWith(QStringLiteral("meeting: mix failed ")) &&
                                       line.endsWith(QStringLiteral(" failed (-28)"));
                            }))
        << "no space left, in the log: " << lines.join(u'\n').toStdString();
    EXPECT_EQ(shown(), couldNotSave) << "the user is told";
    EXPECT_EQ(controller().phase(), MeetingController::Phase{}) << "and can record again";
    EXPECT_TRUE(controller().pending().empty()) << "nothing is listed as saved";
    EXPECT_EQ(filesIn(only()), (QStringList{"system.aac", "tracks.json"})) << "no half-written mix is left";
    EXPECT_GT(seconds(file("system.aac")), 1.5) << "what reached the disk still plays";

    relaunchWithRoom(seconds(file("system.aac")));
}

TEST_F(FullDiskMeeting, AMixWhoseRecordFindsNoRoomIsNotListedAndIsSavedAtTheNextLaunch) {
    // A recording left behind by an earlier run, with both tracks.
    const QDateTime startedAt = clock.now().addSecs(-600);
    const QString id = canonicalId(QUuid::createUuid());
    const QDir folder(QDir(root()).filePath(id));
    QDir().mkpath(folder.path());
    writeTrack(folder.filePath("mic.aac"), 2.0);
    writeTrack(folder.filePath("system.aac"), 2.0);
    const MeetingController::Tracks tracks{"Weekly sync", startedAt, startedAt, startedAt.addMSecs(500)};
    tandemo::testing::writeFile(folder.filePath("tracks.json"), tracks.toJson());
    const QByteArray mic = tandemo::testing::readFile(folder.filePath("mic.aac"));
    const QByteArray system = tandemo::testing::readFile(folder.filePath("system.aac"));

    // Room for exactly the mix: the same mix made elsewhere shows its size.
    QDir().mkpath(paths.temporary());
    const QString rehearsal = QDir(paths.temporary()).filePath("meeting.m4a");
    ASSERT_TRUE(media::mixdown({{folder.filePath("mic.aac").toStdString(), 0.0},
                                {folder.filePath("system.aac").toStdString(), 0.5}},
                               rehearsal.toStdString())
                    .ok());
    const qint64 mixSize = QFileInfo(rehearsal).size();
    disk->fill((mixSize + 4095) / 4096 * 4096);

    controller().start();
    ASSERT_TRUE(until([&] { return finished(); }));

    EXPECT_TRUE(log.contains(QStringLiteral("meeting: save failed ") + id)) << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(shown(), couldNotSave) << "the user is told";
    EXPECT_TRUE(controller().pending().empty()) << "a meeting without its record is not listed as saved";
    EXPECT_EQ(filesIn(id), (QStringList{"meeting.m4a", "mic.aac", "system.aac", "tracks.json"}))
        << "the tracks stay until the record is on disk";
    EXPECT_EQ(tandemo::testing::readFile(folder.filePath("mic.aac")), mic);
    EXPECT_EQ(tandemo::testing::readFile(folder.filePath("system.aac")), system);

    relaunchWithRoom(2.5);
}

} // namespace
} // namespace tandemo::meetingtest
