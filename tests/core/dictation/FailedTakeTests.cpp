/*
 * Tests the failed-take store, which moves one audio file into the application-support folder and
 * records its identifier in preferences. A second store over the same paths and preferences finds
 * the take again. The tests cover replacement by a newer take, keeping the kept file again,
 * discarding, expiry after one day on the virtual clock, mismatched file and identifier, and a
 * take that cannot be moved.
 */
#include "core/dictation/FailedTake.h"
#include "core/foundation/Config.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::writeFile;

class FailedTakeTest : public ::testing::Test {
protected:
    // A fresh take in the temporary folder, last modified now.
    QString take(const QString& name, const QByteArray& audio) {
        // Stamps the modification time from the virtual clock, so expiry tests count from
        // clock.now() and not from the real time of the write.
        const QString path = QDir(paths.temporary()).filePath(name);
        writeFile(path, audio);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(clock.now(), QFileDevice::FileModificationTime);
        return path;
    }
    std::optional<QString> storedId() const { return preferences.stringValue(PreferenceKey::failedTakeId); }

    fakes::VirtualClock clock{QDateTime::currentDateTimeUtc()};
    fakes::FakePaths paths;
    fakes::FakePreferences preferences;
    FailedTake store{paths, preferences, clock};
    const QUuid idA = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QUuid idB = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
};

TEST_F(FailedTakeTest, AKeptTakeIsFoundAgainByAnotherStoreWithItsIdentifier) {
    EXPECT_EQ(store.load(), std::nullopt);
    const QString file = take(QStringLiteral("a.m4a"), "audio A");
    store.keep(file, idA);

    EXPECT_FALSE(QFileInfo::exists(file)); // moved, not copied
    const QString kept = QDir(paths.applicationSupport()).filePath(QStringLiteral("failed-take.m4a"));
    EXPECT_EQ(readFile(kept), "audio A");
    // The identifier is stored as the uppercase form of idA, without braces.
    EXPECT_EQ(storedId(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // 0x0077 covers the group and other permission bits of QFileDevice, so none of them may be set
    // on the folder.
    EXPECT_EQ(QFileInfo(paths.applicationSupport()).permissions() & 0x0077, 0); // private folder

    FailedTake afterRestart(paths, preferences, clock);
    EXPECT_EQ(afterRestart.load(), (FailedTake::Take{QFileInfo(kept).absoluteFilePath(), idA}));
}

TEST_F(FailedTakeTest, ANewerTakeReplacesTheOlderOne) {
    store.keep(take(QStringLiteral("a.m4a"), "audio A"), idA);
    store.keep(take(QStringLiteral("b.m4a"), "audio B"), idB);
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.load()->id, idB);
    EXPECT_EQ(readFile(store.file()), "audio B");
    // The older take was overwritten in place; only the one fixed name remains.
    EXPECT_EQ(QDir(paths.applicationSupport()).entryList(QDir::Files), QStringList{"failed-take.m4a"});
}

TEST_F(FailedTakeTest, KeepingTheKeptTakeAgainChangesNothingAndDiscardingItEmptiesTheStore) {
    store.keep(take(QStringLiteral("a.m4a"), "audio A"), idA);
    // Keeping the stored file under a new identifier keeps idA and the audio.
    store.keep(store.file(), idB);
    EXPECT_EQ(store.load()->id, idA);
    EXPECT_EQ(readFile(store.file()), "audio A");

    const QString other = take(QStringLiteral("other.m4a"), "other");
    store.discard(other); // any other file is just deleted
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(store.load()->id, idA);

    // Discarding the stored file clears both the file and the identifier.
    store.discard(store.file());
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(store.file()));
    EXPECT_EQ(storedId(), std::nullopt);
}

TEST_F(FailedTakeTest, ATakeExpiresOneSecondAfterADay) {
    store.keep(take(QStringLiteral("a.m4a"), "audio A"), idA);
    // At exactly 24h the take still loads; at 24h plus 1s it does not. An expired load also
    // deletes the file and the identifier.
    clock.advance(24h);
    EXPECT_TRUE(store.load());
    clock.advance(1s);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(store.file()));
    EXPECT_EQ(storedId(), std::nullopt);
}

TEST_F(FailedTakeTest, AnInconsistentStoreReadsAsEmpty) {
    // An identifier that is not a UUID: nothing, and the file stays.
    writeFile(store.file(), "audio");
    // Unlike expiry, an unparsable identifier leaves the file in place.
    preferences.setValue(PreferenceKey::failedTakeId, QStringLiteral("not-a-uuid"));
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(store.file()));
    // A file without an identifier.
    preferences.remove(PreferenceKey::failedTakeId);
    EXPECT_EQ(store.load(), std::nullopt);
    // An identifier without a file.
    QFile::remove(store.file());
    preferences.setValue(PreferenceKey::failedTakeId, QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(FailedTakeTest, ATakeThatCannotBeMovedIsLostAndTheKeptOneStays) {
    store.keep(take(QStringLiteral("a.m4a"), "audio A"), idA);
    // keep returns false when the source file is missing, and the earlier take survives untouched.
    EXPECT_FALSE(store.keep(QDir(paths.temporary()).filePath(QStringLiteral("vanished.m4a")), idB));
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.load()->id, idA);
    EXPECT_EQ(readFile(store.file()), "audio A");
}

} // namespace
} // namespace tandemo
