// The session's end on Linux: termination signals come through the event loop
// instead of ending the process, and logind (a stand-in on a private system
// bus) hands out a delay lock while the application holds the end, takes it
// back at once when released, and announces sleep.
#include "fakes/TestSupport.h"
#include "fixtures/LogindFixture.h"
#include "platform/linux/session/LogindSession.h"
#include "platform/linux/session/TerminationSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using tandemo::testing::LogindFixture;
using tandemo::testing::processEventsUntil;

const QString lock = QStringLiteral("shutdown:sleep Tandemo delay");

TEST(TerminationSignals, ArriveThroughTheEventLoopAndTheProcessLivesOn) {
    session::TerminationSignals termination;
    std::vector<int> received;
    QObject::connect(&termination, &session::TerminationSignals::received,
                     [&](int signalNumber) { received.push_back(signalNumber); });
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ::kill(::getpid(), signalNumber);
    EXPECT_TRUE(processEventsUntil([&] { return received.size() == 3; }));
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector{SIGHUP, SIGINT, SIGTERM}));
}

class LogindSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString(); }
    QDBusConnection systemBus() { return QDBusConnection::connectToBus(logind.busAddress(), QStringLiteral("app")); }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("app")); }

    LogindFixture logind{3000};
};

TEST_F(LogindSessionTest, HoldsWithADelayLockAndReleasesItAtOnce) {
    session::LogindSession manager(systemBus());
    manager.hold(true);
    ASSERT_TRUE(processEventsUntil([&] { return manager.isHolding(); }));
    // The answered call, with its copy of the lock, goes at the next turn of
    // the event loop, as it does in the running application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(logind.inhibitors(), QStringList{lock});

    manager.hold(false);
    EXPECT_FALSE(manager.isHolding());
    EXPECT_TRUE(logind.waitForEvent(QStringLiteral("release ") + lock));
    EXPECT_TRUE(logind.inhibitors().isEmpty());
}

TEST_F(LogindSessionTest, ALockReleasedBeforeItArrivesIsGivenBack) {
    session::LogindSession manager(systemBus());
    manager.hold(true);
    manager.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return logind.events().contains(QStringLiteral("release ") + lock); }));
    EXPECT_FALSE(manager.isHolding());
    EXPECT_TRUE(logind.inhibitors().isEmpty());
}

TEST_F(LogindSessionTest, SleepIsAnnouncedAndWaitsForTheLock) {
    session::LogindSession manager(systemBus());
    int sleeping = 0;
    int resumed = 0;
    QObject::connect(&manager, &session::LogindSession::sleeping, [&] { ++sleeping; });
    QObject::connect(&manager, &session::LogindSession::resumed, [&] { ++resumed; });
    manager.hold(true);
    ASSERT_TRUE(processEventsUntil([&] { return manager.isHolding(); }));

    ASSERT_TRUE(logind.suspend());
    ASSERT_TRUE(processEventsUntil([&] { return sleeping == 1; }));
    EXPECT_FALSE(logind.events().contains(QStringLiteral("sleep"))) << "the lock holds sleep back";
    manager.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return resumed == 1; }));
    EXPECT_EQ(logind.events(),
              (QStringList{QStringLiteral("inhibit ") + lock, QStringLiteral("prepare-for-sleep"),
                           QStringLiteral("release ") + lock, QStringLiteral("sleep"), QStringLiteral("wake")}));
}

TEST(LogindSession, WithoutLogindHoldingDoesNothing) {
    const QString name = QStringLiteral("nowhere");
    {
        session::LogindSession manager(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), name));
        manager.hold(true);
        QCoreApplication::processEvents();
        EXPECT_FALSE(manager.isHolding());
        manager.hold(false);
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace tandemo
