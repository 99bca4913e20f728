// A full disk under the files the application keeps: the preferences file, a
// pending meeting's record and the failed dictation take. Writing fails with
// "no space left"; what was saved before stays whole and readable, the failure
// is logged or answered, and the application goes on.
//
// The full disk is a small tmpfs mounted for the test (root, or a user allowed
// to mount); elsewhere the tests are skipped and say why.
#include "core/dictation/FailedTake.h"
#include "core/service/PendingMeeting.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePreferences.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tandemo;

namespace {

using tandemo::testing::SmallDisk;

TEST(FullDisk, ThePreferencesFileKeepsWhatWasSavedAndTheFailureIsLogged) {
    fakes::FakePaths paths;
    const QString folder = paths.root() + QStringLiteral("/config");
    SmallDisk disk(folder);
    if (!disk.error().isEmpty()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    const QString file = folder + QStringLiteral("/defaults.json");
    {
        xdg::JsonFilePreferences preferences(file);
        preferences.setValue(QStringLiteral("dictationSounds"), PreferenceValue(false));
    }
    const QByteArray saved = tandemo::testing::readFile(file);
    ASSERT_FALSE(saved.isEmpty());

    disk.fill(4096); // room for the lock file, none for the new contents
    LogRecorder log;
    xdg::JsonFilePreferences preferences(file);
    preferences.setValue(QStringLiteral("noticeCalls"), PreferenceValue(false));

    EXPECT_EQ(tandemo::testing::readFile(file), saved) << "the file on disk is the one saved before";
    EXPECT_EQ(xdg::JsonFilePreferences(file).value(QStringLiteral("dictationSounds")), PreferenceValue(false));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".filler"), QStringLiteral("defaults.json")}))
        << "no half-written file is left beside it";
    const QStringList logged = log.messages();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const QString& line) { return line.startsWith(QStringLiteral("preferences: ")); }))
        << "the failure is in the log: " << logged.join(u'\n').toStdString();
}

TEST(FullDisk, APendingMeetingsRecordStaysWholeWhenItCannotBeRewritten) {
    fakes::FakePaths paths;
    SmallDisk disk(paths.applicationSupport());
    if (!disk.error().isEmpty()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    PendingMeeting meeting{QUuid::createUuid(), QStringLiteral("Weekly sync"),
                           QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc()), 1834.5, std::nullopt};
    meeting.save(paths);
    tandemo::testing::writeFile(meeting.audioFile(paths), QByteArray(64 * 1024, 'a'));
    ASSERT_EQ(PendingMeeting::all(paths).size(), 1u);

    disk.fill();
    meeting.lastError = QStringLiteral("No connection — Connection refused");
    meeting.save(paths);

    const std::vector<PendingMeeting> pending = PendingMeeting::all(paths);
    ASSERT_EQ(pending.size(), 1u) << "the meeting is still pending";
    EXPECT_EQ(pending.front().id, meeting.id);
    EXPECT_EQ(pending.front().durationSeconds, 1834.5);
    EXPECT_EQ(tandemo::testing::readFile(meeting.audioFile(paths)), QByteArray(64 * 1024, 'a'));
}

TEST(FullDisk, AFailedTakeThatCannotBeStoredLeavesTheKeptOneWhole) {
    fakes::FakePaths paths;
    SmallDisk disk(paths.applicationSupport());
    if (!disk.error().isEmpty()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    fakes::VirtualClock clock{QDateTime::currentDateTimeUtc()};
    fakes::FakePreferences preferences;
    const FailedTake store(paths, preferences, clock);
    const QUuid first = QUuid::createUuid();
    const QString older = QDir(paths.temporary()).filePath(QStringLiteral("older.m4a"));
    tandemo::testing::writeFile(older, QByteArray(32 * 1024, 'a'));
    ASSERT_TRUE(store.keep(older, first));

    disk.fill();
    // Dictation takes are recorded in the temporary folder, another file
    // system here: moving one in means writing it out in full.
    const QString newer = QDir(paths.temporary()).filePath(QStringLiteral("newer.m4a"));
    tandemo::testing::writeFile(newer, QByteArray(64 * 1024, 'b'));
    EXPECT_FALSE(store.keep(newer, QUuid::createUuid())) << "the store says it could not keep the take";

    const std::optional<FailedTake::Take> kept = store.load();
    ASSERT_TRUE(kept) << "the older take is still there to retry";
    EXPECT_EQ(kept->id, first);
    EXPECT_EQ(tandemo::testing::readFile(kept->file), QByteArray(32 * 1024, 'a'));
    EXPECT_EQ(QDir(paths.applicationSupport()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".filler"), QStringLiteral("failed-take.m4a")}))
        << "no half-moved take is left beside it";
}

} // namespace
