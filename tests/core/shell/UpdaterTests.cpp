#include "core/shell/Updater.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeUpdateFramework.h"
#include "log/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using ::testing::ElementsAre;

namespace {

struct UpdaterTest : ::testing::Test {
    fakes::FakeUpdateFramework framework;
    fakes::FakeAppInfo appInfo;
    bool recording = false;
    Updater updater{framework, appInfo, [this] { return recording; }};
    LogRecorder log;
    std::vector<QString> installed;

    bool offer(const char* version) {
        return framework.delegate.shouldPostponeRelaunch(UpdateItem{QString::fromUtf8(version), QStringLiteral("61")},
                                                         [this, version] { installed.push_back(QString::fromUtf8(version)); });
    }
};

TEST_F(UpdaterTest, InstallsAtOnceWhenNoMeetingRecords) {
    EXPECT_FALSE(offer("1.5.0"));
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(UpdaterTest, WaitsForTheRecordingToEndAndInstallsTheLastOfferOnce) {
    recording = true;
    EXPECT_TRUE(offer("1.5.0"));
    EXPECT_TRUE(offer("1.5.1"));
    updater.busyChanged(); // still recording
    EXPECT_TRUE(installed.empty());
    recording = false;
    updater.busyChanged();
    updater.busyChanged();
    EXPECT_THAT(installed, ElementsAre(QStringLiteral("1.5.1")));
    EXPECT_THAT(log.messages(), ElementsAre(QStringLiteral("update: 1.5.0 ready, waiting for the meeting to end"),
                                            QStringLiteral("update: 1.5.1 ready, waiting for the meeting to end"),
                                            QStringLiteral("update: meeting over, installing")));
}

TEST_F(UpdaterTest, AWaitingUpdateInstallsAtOnceWhenAskedAndOnlyOnce) {
    updater.installNow(); // nothing waits
    recording = true;
    EXPECT_TRUE(offer("1.5.0"));
    EXPECT_TRUE(updater.isUpdateWaiting());
    updater.installNow();
    EXPECT_FALSE(updater.isUpdateWaiting());
    recording = false;
    updater.busyChanged();
    updater.installNow();
    EXPECT_THAT(installed, ElementsAre(QStringLiteral("1.5.0")));
    EXPECT_THAT(log.messages(), ElementsAre(QStringLiteral("update: 1.5.0 ready, waiting for the meeting to end"),
                                            QStringLiteral("update: installing now, as asked")));
}

TEST_F(UpdaterTest, BusyChangesWithNothingPostponedDoNothing) {
    updater.busyChanged();
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(UpdaterTest, LogsFoundAndAborted) {
    framework.delegate.found(UpdateItem{QStringLiteral("1.5.0"), QStringLiteral("61")});
    framework.delegate.aborted(QStringLiteral("The feed could not be read."));
    EXPECT_THAT(log.messages(), ElementsAre(QStringLiteral("update: found 1.5.0 (61)"),
                                            QStringLiteral("update: aborted The feed could not be read.")));
}

TEST_F(UpdaterTest, VersionText) {
    EXPECT_EQ(updater.version(), QStringLiteral("1.4.2 (57)"));
    appInfo.build.reset();
    EXPECT_EQ(updater.version(), QStringLiteral("1.4.2 (0)"));
    appInfo.version.reset();
    EXPECT_EQ(updater.version(), QStringLiteral("dev (0)"));
}

TEST_F(UpdaterTest, ChecksGoToTheMechanism) {
    updater.checkForUpdates();
    EXPECT_EQ(framework.checks, 1);
    framework.canCheck = false;
    EXPECT_FALSE(updater.canCheckForUpdates());
}

} // namespace
