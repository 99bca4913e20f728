/*
 * Tests the on-disk store of meetings waiting for delivery. Each meeting is a private folder,
 * named by its upper-case id, under a private Meetings root in application support; it holds a
 * compact meeting.json record and a meeting.m4a recording. The tests cover the record's exact JSON
 * and its decoding rules, listing only deliverable meetings oldest first, discard, a root that
 * cannot be created, and the file name built from title, locale and time zone. FakePaths supplies
 * the application-support folder that every path is built from.
 */
#include "core/service/PendingMeeting.h"
#include "fakes/FakePaths.h"
#include "fakes/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using tandemo::testing::readFile;
using tandemo::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Only the owner may enter, list and write.
bool isPrivateFolder(const QString& path) {
    // The folder passes only with no group or other bits and all three owner bits: mode 0700
    // passes, while 0750 or 0600 fails.
    const QFile::Permissions permissions = QFileInfo(path).permissions();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    return QFileInfo(path).isDir() && (permissions & others) == 0 &&
           permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The 250 ms part checks that recordedAt keeps sub-second precision, giving the .25 in the stored
// seconds.
const QDateTime march14 = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 250), QTimeZone::utc());

PendingMeeting meeting(const char* id, QString title, QDateTime recordedAt,
                       std::optional<QString> lastError = std::nullopt) {
    // Every meeting built here lasts 754.9 seconds; the id is parsed from the braced form passed
    // in.
    return PendingMeeting{QUuid::fromString(QLatin1String(id)), std::move(title), std::move(recordedAt), 754.9,
                          std::move(lastError)};
}

QStringList titles(const std::vector<PendingMeeting>& meetings) {
    QStringList result;
    for (const auto& m : meetings) result << m.title;
    return result;
}

struct PendingMeetingStore : ::testing::Test {
    fakes::FakePaths paths;

    // A pending meeting as finalisation leaves it: the record and the recording.
    void savePending(const PendingMeeting& m) const {
        // Both files are needed for the meeting to be listed: a record without a recording is not
        // deliverable.
        m.save(paths);
        writeFile(m.audioFile(paths), "audio");
    }
};

TEST_F(PendingMeetingStore, RootIsCreatedPrivateOnFirstReadAndStartsEmpty) {
    // root() creates the folder on first call, along with a private application-support folder.
    const QString root = PendingMeeting::root(paths);
    EXPECT_EQ(root, paths.applicationSupport() + "/Meetings");
    for (const QString& folder : {paths.applicationSupport(), root}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(isPrivateFolder(folder));
    }
    EXPECT_THAT(PendingMeeting::all(paths), IsEmpty());
}

TEST_F(PendingMeetingStore, MeetingJsonHasTheExactFormat) {
    const PendingMeeting m = meeting("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", "Weekly sync", march14);
    m.save(paths);
    // The id was given in lower case with braces, but the folder name is the upper-case id without
    // them.
    const QString folder = PendingMeeting::root(paths) + "/3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    EXPECT_TRUE(isPrivateFolder(folder));
    const QByteArray json = readFile(folder + "/meeting.json");
    EXPECT_FALSE(json.contains('\n')) << "compact";
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // QJsonObject keys come back sorted, so this checks the exact member set, with lastError
    // absent when it is nullopt.
    EXPECT_EQ(object.keys(), (QStringList{"durationSeconds", "id", "recordedAt", "title"})) << "no lastError key";
    EXPECT_EQ(object["id"].toString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(object["title"].toString(), "Weekly sync");
    EXPECT_DOUBLE_EQ(object["recordedAt"].toDouble(), 763637213.25) << "seconds since 2001-01-01 UTC";
    EXPECT_DOUBLE_EQ(object["durationSeconds"].toDouble(), 754.9);

    // With lastError set, a save and read-back must give back an equal meeting.
    PendingMeeting failed = m;
    failed.lastError = "No connection — Connection refused";
    failed.save(paths);
    EXPECT_EQ(PendingMeeting::fromJson(readFile(folder + "/meeting.json")), failed);
    // QDir::Hidden is included so that a leftover dot-named temporary file would be listed too.
    EXPECT_THAT(QDir(folder).entryList(QDir::Files | QDir::Hidden), ElementsAre("meeting.json"))
        << "the atomic write leaves no temporary file";
}

TEST_F(PendingMeetingStore, DecodingRules) {
    struct Row {
        const char* what;
        const char* json;
        bool decodes;
    };
    // Decoding needs id, title, recordedAt and durationSeconds with the right types, a UUID id in
    // either case, and a date in range. lastError may be absent or null; a non-string value
    // rejects the whole record.
    const Row rows[] = {
        {"all members", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"t","recordedAt":1.5,"durationSeconds":2})", true},
        {"any key order, lastError null",
         R"({"lastError":null,"durationSeconds":2,"recordedAt":-3e8,"title":"t","id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})", true},
        {"id missing", R"({"title":"t","recordedAt":1,"durationSeconds":2})", false},
        {"id not a UUID", R"({"id":"meeting-1","title":"t","recordedAt":1,"durationSeconds":2})", false},
        {"recordedAt as text", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"t","recordedAt":"2025-03-14","durationSeconds":2})", false},
        {"lastError of the wrong type", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"t","recordedAt":1,"durationSeconds":2,"lastError":5})", false},
        {"a date beyond any calendar", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"t","recordedAt":1e300,"durationSeconds":2})", false},
        {"truncated", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"t","recordedAt":1,"durat)", false},
        {"an array", R"([1,2])", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto decoded = PendingMeeting::fromJson(row.json);
        EXPECT_EQ(decoded.has_value(), row.decodes);
        if (decoded) {
            // Every row that decodes has lastError absent or null, and both decode to nullopt.
            EXPECT_EQ(decoded->lastError, std::nullopt);
        }
    }
    // recordedAt counts seconds from 2001-01-01 UTC, so -3e8 is 300,000,000 seconds before that
    // instant.
    EXPECT_EQ(PendingMeeting::fromJson(rows[1].json)->recordedAt,
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(-300'000'000));
}

// Ids a to d are deliverable, and c and d share a timestamp, so their relative order is left to
// the directory listing.
TEST_F(PendingMeetingStore, ListsDeliverableMeetingsOldestFirstInListingOrderForTies) {
    savePending(meeting("{00000000-0000-0000-0000-00000000000a}", "later", march14.addSecs(60)));
    savePending(meeting("{00000000-0000-0000-0000-00000000000b}", "earliest", march14.addDays(-1)));
    savePending(meeting("{00000000-0000-0000-0000-00000000000c}", "tie one", march14));
    savePending(meeting("{00000000-0000-0000-0000-00000000000d}", "tie two", march14));
    // Not deliverable: no recording, no record, a stray file, a corrupt record.
    meeting("{00000000-0000-0000-0000-00000000000e}", "no audio", march14).save(paths);
    // Folder F has a recording under another name and no record, so it is not deliverable.
    writeFile(PendingMeeting::root(paths) + "/00000000-0000-0000-0000-00000000000F/mic.aac", "raw");
    writeFile(PendingMeeting::root(paths) + "/stray.txt", "x");
    const QString corrupt = PendingMeeting::root(paths) + "/00000000-0000-0000-0000-000000000010";
    writeFile(corrupt + "/meeting.json", "{\"id\":\"00000000-0000");
    writeFile(corrupt + "/meeting.m4a", "audio");

    const QStringList listed = titles(PendingMeeting::all(paths));
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed.first(), "earliest");
    EXPECT_EQ(listed.last(), "later");
    // QDir::Unsorted reads the file system's own order, which is the order the tie between the two
    // meetings must follow.
    const QStringList folders = QDir(PendingMeeting::root(paths)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    const bool oneListedFirst = folders.indexOf("00000000-0000-0000-0000-00000000000C") <
                                folders.indexOf("00000000-0000-0000-0000-00000000000D");
    EXPECT_EQ(listed.mid(1, 2), oneListedFirst ? QStringList({"tie one", "tie two"}) : QStringList({"tie two", "tie one"}));

    // A corrupt record stays exactly as it was, recording included.
    EXPECT_EQ(readFile(corrupt + "/meeting.json"), "{\"id\":\"00000000-0000");
    EXPECT_EQ(readFile(corrupt + "/meeting.m4a"), "audio");
}

TEST_F(PendingMeetingStore, TheRecordsOwnIdNamesTheRecording) {
    // The record sits in a folder not named after its id. The recording is looked for at
    // audioFile(), which is derived from the id, so nothing is listed until a recording exists
    // there.
    const PendingMeeting m = meeting("{00000000-0000-0000-0000-0000000000aa}", "moved", march14);
    const QString elsewhere = PendingMeeting::root(paths) + "/elsewhere";
    writeFile(elsewhere + "/meeting.json", m.toJson());
    writeFile(elsewhere + "/meeting.m4a", "audio");
    EXPECT_THAT(PendingMeeting::all(paths), IsEmpty()) << "no recording in the folder named after the id";

    writeFile(m.audioFile(paths), "audio");
    EXPECT_THAT(PendingMeeting::all(paths), ElementsAre(m));
}

TEST_F(PendingMeetingStore, DiscardRemovesTheFolderAndToleratesAMissingOne) {
    const PendingMeeting m = meeting("{00000000-0000-0000-0000-0000000000bb}", "gone", march14);
    savePending(m);
    // A leftover file in the folder must not stop discard from removing the folder.
    writeFile(m.folder(paths) + "/system.aac", "left over");
    m.discard(paths);
    EXPECT_FALSE(QFileInfo::exists(m.folder(paths)));
    // A second discard, with the folder already gone, must be tolerated without creating anything.
    m.discard(paths);
    EXPECT_THAT(PendingMeeting::all(paths), IsEmpty());
}

TEST_F(PendingMeetingStore, AnUnwritableRootListsNothingAndSavesNothing) {
    // A plain file sits where the root folder belongs, so the folder cannot be created.
    writeFile(paths.applicationSupport() + "/Meetings", "a file where the folder should be");
    const PendingMeeting m = meeting("{00000000-0000-0000-0000-0000000000cc}", "t", march14);
    m.save(paths);
    EXPECT_THAT(PendingMeeting::all(paths), IsEmpty());
    // The file is left untouched: save neither replaces nor writes into it.
    EXPECT_EQ(readFile(paths.applicationSupport() + "/Meetings"), "a file where the folder should be");
}

TEST(PendingMeetingFileName, ReplacesSeparatorsCutsByCharactersAndDatesInTheUsersZone) {
    const QTimeZone berlin("Europe/Berlin");
    // Builds the file name for a meeting recorded at 09:26:53 UTC. In Berlin in mid-March that is
    // UTC+1, which gives 10.26, with ':' written as '.'.
    auto name = [&](QString title, const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedKingdom)) {
        PendingMeeting m{QUuid::createUuid(), std::move(title), march14, 1, std::nullopt};
        return m.fileName(locale, berlin);
    };
    EXPECT_EQ(name("Weekly sync"), "Weekly sync — 14 Mar 2025 10.26.m4a");
    // ':' becomes '.' and '/' becomes '-' in the title part of the name.
    EXPECT_EQ(name("Q3: plan/review"), "Q3. plan-review — 14 Mar 2025 10.26.m4a");
    EXPECT_EQ(name(QString(200, 'x')), QString(120, 'x') + " — 14 Mar 2025 10.26.m4a");
    // An empty title still gets the separator, and the month follows the given locale.
    EXPECT_EQ(name(QString(), QLocale(QLocale::German, QLocale::Germany)), " — 14 März 2025 10.26.m4a");

    // Cut by user-perceived characters: a family emoji and an accented letter
    // written as two code points each count once.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QString accented = QString::fromUtf8("e\u0301");
    QString hundredTwenty;
    // 60 pairs of one emoji and one accented letter make exactly 120 perceived characters, so the
    // appended "tail" is cut off entirely.
    for (int i = 0; i < 60; ++i) hundredTwenty += family + accented;
    EXPECT_EQ(name(hundredTwenty + "tail"), hundredTwenty + " — 14 Mar 2025 10.26.m4a");
}

} // namespace
