// The package-manager update backend on a real folder tree laid out like an
// installation (bin/, share/tandemo/version.json), watched through inotify:
// files replaced by rename as dpkg does it, a version that settles before it
// counts, and what happens to the relaunch the application answers.
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "platform/linux/package/PackageUpdates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using namespace tandemo::package;
using Relaunch = PackageUpdates::Relaunch;
using ::testing::ElementsAre;

namespace {

// A folder laid out like an installation of version 1.4.2 (57), which the
// backend under test watches, and what the application answered and saw.
struct Installation {
    QTemporaryDir installation;
    fakes::VirtualClock clock;
    QString versionFile = installation.filePath(QStringLiteral("share/tandemo/version.json"));
    QString program = installation.filePath(QStringLiteral("bin/tandemo"));

    // What the application answered and saw.
    bool busy = false;
    Relaunch answer = Relaunch::started;
    std::function<void()> postponedInstall;
    int relaunches = 0;
    QStringList events;

    std::unique_ptr<PackageUpdates> updates;

    Installation() {
        replace(versionFile, R"({"version": "1.4.2", "build": "57"})");
        replace(program, "old program");
    }

    // Writes beside the file, then renames over it, as dpkg unpacks.
    static void replace(const QString& path, const QByteArray& contents) {
        tandemo::testing::writeFile(path + QStringLiteral(".dpkg-new"), contents);
        ::rename(QFile::encodeName(path + QStringLiteral(".dpkg-new")).constData(),
                 QFile::encodeName(path).constData());
    }

    void start() {
        updates = std::make_unique<PackageUpdates>(
            PackageUpdates::Options{.versionFile = versionFile,
                                    .folders = {installation.filePath(QStringLiteral("bin"))},
                                    .running = InstalledVersion{QStringLiteral("1.4.2"), QStringLiteral("57")},
                                    .componentId = QStringLiteral("app.tandemo.Tandemo")},
            clock, [this] {
                ++relaunches;
                return answer;
            });
        updates->start(UpdateFramework::Delegate{
            .shouldPostponeRelaunch =
                [this](const UpdateItem& update, std::function<void()> install) {
                    events << QStringLiteral("offered %1 (%2)").arg(update.displayVersion, update.version);
                    if (busy) postponedInstall = std::move(install);
                    return busy;
                },
            .aborted = [this](const QString& description) { events << QStringLiteral("aborted ") + description; },
            .found =
                [this](const UpdateItem& update) {
                    events << QStringLiteral("found %1 (%2)").arg(update.displayVersion, update.version);
                },
        });
        settle();
    }

    // Waits for inotify's news of a change: the settling time starts over.
    void noticeChange() {
        tandemo::testing::processEventsUntil([this] { return clock.millisecondsUntilNext() == 3000; },
                                             QDeadlineTimer(5000));
    }
    // Notices the last change, then lets the installation stay untouched long enough to count.
    void settle() {
        noticeChange();
        clock.advance(std::chrono::seconds(3));
    }
};

struct PackageUpdatesTest : ::testing::Test, Installation {};

TEST_F(PackageUpdatesTest, AnUpgradeIsFoundOnceSettledAndRelaunchesAtOnceWhenNotBusy) {
    start();
    EXPECT_TRUE(events.isEmpty()) << "the running version is installed";

    replace(versionFile, R"({"version": "1.5.0", "build": "61"})");
    noticeChange();
    clock.advance(std::chrono::seconds(2));
    replace(program, "new program"); // the package manager is not done yet
    noticeChange();
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(relaunches, 0) << "relaunched while files were still being replaced";
    clock.advance(std::chrono::seconds(1));

    EXPECT_THAT(events, ElementsAre("found 1.5.0 (61)", "offered 1.5.0 (61)"));
    EXPECT_EQ(relaunches, 1);
    replace(program, "new program"); // more changes offer nothing new
    settle();
    EXPECT_EQ(relaunches, 1);
}

TEST(PackageUpdates, ChangesThatInstallNoOtherVersionOfferNothing) {
    const struct {
        const char* what;
        std::function<void(Installation&)> change;
    } cases[] = {
        {"the same version reinstalled",
         [](auto& t) { Installation::replace(t.versionFile, R"({"version": "1.4.2", "build": "57"})"); }},
        {"the package removed", [](auto& t) { QFile::remove(t.versionFile); }},
        {"an unreadable version file", [](auto& t) { Installation::replace(t.versionFile, "{\"version\": "); }},
        {"another program beside ours",
         [](auto& t) { Installation::replace(t.installation.filePath("bin/other"), "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installation t;
        t.start();
        c.change(t);
        t.settle();
        EXPECT_TRUE(t.events.isEmpty()) << t.events.join(", ").toStdString();
        EXPECT_EQ(t.relaunches, 0);
    }
}

TEST_F(PackageUpdatesTest, AReinstallAfterRemovalIsNoticedThroughTheProgramsFolder) {
    start();
    QDir(installation.filePath(QStringLiteral("share"))).removeRecursively();
    settle();
    replace(versionFile, R"({"version": "1.5.0", "build": "61"})");
    replace(program, "new program");
    settle();
    EXPECT_THAT(events, ElementsAre("found 1.5.0 (61)", "offered 1.5.0 (61)"));
    EXPECT_EQ(relaunches, 1);
}

TEST_F(PackageUpdatesTest, APostponedRelaunchDeclinedWaitsAgainAndAFailedOneIsReported) {
    busy = true;
    start();
    replace(versionFile, R"({"version": "1.5.0", "build": "61"})");
    settle();
    ASSERT_TRUE(postponedInstall);
    EXPECT_EQ(relaunches, 0);

    // The user asked for the restart and then kept the recording going.
    answer = Relaunch::keptRunning;
    std::exchange(postponedInstall, nullptr)();
    EXPECT_EQ(relaunches, 1);
    ASSERT_TRUE(postponedInstall) << "the update no longer waits";

    // The recording ended, but the new program would not start.
    answer = Relaunch::failed;
    std::exchange(postponedInstall, nullptr)();
    EXPECT_EQ(relaunches, 2);
    EXPECT_FALSE(postponedInstall);
    EXPECT_THAT(events, ElementsAre("found 1.5.0 (61)", "offered 1.5.0 (61)", "offered 1.5.0 (61)",
                                    "aborted Tandemo 1.5.0 (61) could not be started."));
}

TEST(InstalledVersion, ReadsWhatThereIsAndNothingFromAnUnreadableFile) {
    QTemporaryDir folder;
    const struct {
        QByteArray contents;
        std::optional<InstalledVersion> read;
    } cases[] = {
        {R"({"version": "1.4.2", "build": "57"})", InstalledVersion{QStringLiteral("1.4.2"), QStringLiteral("57")}},
        {R"({"version": "1.4.2"})", InstalledVersion{QStringLiteral("1.4.2"), std::nullopt}},
        {R"({"version": 1.4, "build": null})", InstalledVersion{}},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents.toStdString());
        tandemo::testing::writeFile(folder.filePath(QStringLiteral("version.json")), c.contents);
        EXPECT_EQ(InstalledVersion::read(folder.filePath(QStringLiteral("version.json"))), c.read);
    }
    EXPECT_EQ(InstalledVersion::read(folder.filePath(QStringLiteral("missing.json"))), std::nullopt);
    EXPECT_EQ(InstalledVersion::fileBeside(QStringLiteral("/usr/bin/tandemo")),
              QStringLiteral("/usr/share/tandemo/version.json"));
}

} // namespace
