/*
 * Tests the log. LogFile must format each line as a UTC second-precision timestamp and the
 * message, append lines in order, and start afresh over a file larger than 1,000,000 bytes. It
 * must not create missing folders, and it must keep lines from concurrent appends whole. In the
 * test process Log writes nothing to disk and hands each message to LogRecorder instead.
 */
#include "fakes/TestSupport.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace tandemo;
namespace support = tandemo::testing;
using namespace std::chrono;
using ::testing::ElementsAre;

namespace {

// Builds a UTC time point at whole seconds from a calendar date. Callers add any sub-second part.
sys_seconds at(int year, unsigned month, unsigned day, int h, int m, int s) {
    return sys_days{std::chrono::year{year} / month / day} + hours{h} + minutes{m} + seconds{s};
}

TEST(LogLine, IsTimestampSpaceMessageLineFeed) {
    const auto when = at(2025, 3, 14, 9, 26, 53) + milliseconds(870);
    // The 870 ms are dropped rather than rounded: 09:26:53.870 prints as 09:26:53Z. An embedded
    // newline passes through unchanged, and only one line feed is added at the end.
    EXPECT_EQ(LogFile::formatLine(when, "x"), "2025-03-14T09:26:53Z x\n");
    EXPECT_EQ(LogFile::formatLine(when, ""), "2025-03-14T09:26:53Z \n");
    EXPECT_EQ(LogFile::formatLine(when, "insert → pasted (role=AXTextField)\nsecond"),
              "2025-03-14T09:26:53Z insert → pasted (role=AXTextField)\nsecond\n");
}

class LogFileTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("Tandemo.log"));

    // Flushes before returning, because each caller reads the file straight afterwards.
    void appendAndWait(const std::string& line) {
        LogFile log(path);
        log.append(line);
        log.flush();
    }
};

TEST_F(LogFileTest, FirstLineCreatesTheFile) {
    appendAndWait("2025-03-14T09:26:53Z x\n");
    EXPECT_EQ(support::readFile(path), QByteArray("2025-03-14T09:26:53Z x\n"));
}

TEST_F(LogFileTest, LinesAppendInOrder) {
    LogFile log(path);
    for (int i = 0; i < 100; ++i) log.append("line " + std::to_string(i) + "\n");
    log.flush();
    const QList<QByteArray> lines = support::readFile(path).split('\n');
    // 100 lines, each ending in a line feed, split into 101 parts; the last part is empty.
    ASSERT_EQ(lines.size(), 101);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[i], "line " + QByteArray::number(i));
}

struct SizeCase {
    qint64 sizeBefore;
    bool keepsOldContent;
};
// Names the case in test lists and failure messages (otherwise its bytes, padding included).
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.sizeBefore; }

class LogFileSizeLimit : public LogFileTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LogFileSizeLimit, DeletesOnlyAFileLargerThanTheLimit) {
    support::writeFile(path, QByteArray(GetParam().sizeBefore, 'a'));
    appendAndWait("new\n");
    const QByteArray content = support::readFile(path);
    if (GetParam().keepsOldContent) {
        EXPECT_EQ(content.size(), GetParam().sizeBefore + 4);
        EXPECT_TRUE(content.endsWith("anew\n"));
    } else {
        EXPECT_EQ(content, QByteArray("new\n"));
    }
}

// The limit is inclusive. A 1,000,000-byte file is kept and grows to 1,000,004 bytes with "new\n",
// while a 1,000,001-byte file is replaced by the new line alone.
INSTANTIATE_TEST_SUITE_P(Boundary, LogFileSizeLimit,
                         ::testing::Values(SizeCase{999'999, true}, SizeCase{1'000'000, true},
                                           SizeCase{1'000'001, false}, SizeCase{5'000'000, false}));

TEST_F(LogFileTest, MissingFolderIsNotCreatedAndLinesAreLost) {
    const QString inMissingFolder = folder.filePath(QStringLiteral("state/tandemo/Tandemo.log"));
    {
        LogFile log(inMissingFolder);
        log.append("lost\n");
        log.flush();
    }
    // The line is lost without error, and not even the first missing folder is created.
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("state"))).exists());
}

TEST_F(LogFileTest, TwoThreadsWriteWholeLines) {
    constexpr int perThread = 1000; // 644 kB in all: below the size limit
    // Each line is 21 bytes of timestamp and space, 300 letters and a line feed: 322 bytes. 2,000
    // lines make the 644,000 bytes in the comment above.
    const std::string lineA = "2025-03-14T09:26:53Z " + std::string(300, 'A') + "\n";
    const std::string lineB = "2025-03-14T09:26:53Z " + std::string(300, 'B') + "\n";
    {
        LogFile log(path);
        std::thread a([&] { for (int i = 0; i < perThread; ++i) log.append(lineA); });
        std::thread b([&] { for (int i = 0; i < perThread; ++i) log.append(lineB); });
        a.join();
        b.join();
        log.flush();
    }
    QList<QByteArray> lines = support::readFile(path).split('\n');
    lines.removeLast();
    int countA = 0, countB = 0;
    for (const QByteArray& line : lines) {
        // Split has already removed the line feed, so the expected lines drop theirs too. Any line
        // that is neither exactly A nor exactly B means two appends interleaved. FAIL then ends
        // the test at once.
        if (line == QByteArray::fromStdString(lineA).chopped(1)) ++countA;
        else if (line == QByteArray::fromStdString(lineB).chopped(1)) ++countB;
        else FAIL() << "mixed line: " << line.left(80).toStdString();
    }
    EXPECT_EQ(countA, perThread);
    EXPECT_EQ(countB, perThread);
}

TEST(LogInTestProcess, WritesNothingToDiskAndRecordsMessages) {
    // The rest of this test only holds while Log knows it is running under test.
    ASSERT_TRUE(Log::underTest());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Tandemo.log"));
    LogRecorder recorder;
    Log::setFile(path);
    Log::write(QStringLiteral("setup: signed in, opening setup"));
    Log::write(QString());
    Log::flush();
    EXPECT_FALSE(QFile::exists(path));
    // setFile creates no file here. The empty message is recorded too, in order.
    EXPECT_THAT(recorder.messages(), ElementsAre(QStringLiteral("setup: signed in, opening setup"), QString()));
}

TEST(LogInTestProcess, RecordsFromAnyThread) {
    LogRecorder recorder;
    std::thread worker([] { Log::write(QStringLiteral("mix: done")); });
    // The join ensures the worker's write has happened before the recorder, made on this thread,
    // is checked.
    worker.join();
    EXPECT_TRUE(recorder.contains(QStringLiteral("mix: done")));
}

} // namespace
