/*
 * Tests the scheduling layer. VirtualClock is a test clock that runs due work only when advanced,
 * QtScheduler runs on a real Qt event loop, and startTask runs coroutine tasks that sleep on a
 * Scheduler. The after and every calls return ScheduledWork handles, and whether the work runs
 * depends on their cancel and isActive calls and on their destruction. The Owner class shows the
 * pattern a task follows so it can outlive its owner without touching it.
 */
#include "core/foundation/Async.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"
#include "platform/qt/QtScheduler.h"

#include <QPointer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using namespace std::chrono_literals;
using fakes::VirtualClock;
using ::testing::ElementsAre;

namespace {

TEST(VirtualClock, RunsDueWorkInTimeOrderAtItsOwnTime) {
    VirtualClock clock;
    const QDateTime start = clock.now();
    std::vector<std::pair<std::string, qint64>> ran;
    // record returns a callback that captures the name by value and, when run, logs it with the
    // milliseconds elapsed on the clock.
    auto record = [&](std::string name) { return [&, name] { ran.emplace_back(name, start.msecsTo(clock.now())); }; };

    auto late = clock.after(600'000ms, record("escape expiry"));
    auto early = clock.after(400ms, record("double tap"));
    auto tick = clock.every(150ms, record("tick"));
    clock.post(record("posted"));

    // Advancing 399 ms runs the posted work first at time 0, then the 150 ms repeat at 150 and
    // 300. The 400 ms one-shot does not run yet.
    clock.advance(399ms);
    EXPECT_THAT(ran, ElementsAre(std::pair{"posted", 0}, std::pair{"tick", 150}, std::pair{"tick", 300}));
    clock.advance(1ms);
    EXPECT_EQ(ran.back(), (std::pair<std::string, qint64>{"double tap", 400}));
    tick.cancel();
    // After the cancel the tick stops firing. Total elapsed is now 599,999 ms, one short of the
    // late work, which stays pending.
    clock.advance(599'599ms);
    EXPECT_EQ(ran.back().first, "double tap");
    EXPECT_TRUE(late.isActive());
    clock.advance(1ms);
    EXPECT_EQ(ran.back(), (std::pair<std::string, qint64>{"escape expiry", 600'000}));
    EXPECT_FALSE(late.isActive());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(VirtualClock, DroppingTheHandleCancelsAndWorkMayCancelItself) {
    VirtualClock clock;
    int fired = 0;
    { auto dropped = clock.after(1s, [&] { ++fired; }); }
    ScheduledWork repeating;
    // The repeating work cancels its own handle on its third run, so ten seconds yield three calls
    // rather than ten.
    repeating = clock.every(1s, [&] {
        if (++fired == 3) repeating.cancel();
    });
    clock.advance(10s);
    EXPECT_EQ(fired, 3);
}

TEST(VirtualClock, WorkScheduledFromWorkRunsWhenItsTimeComes) {
    VirtualClock clock;
    std::vector<qint64> at;
    const QDateTime start = clock.now();
    ScheduledWork second;
    auto first = clock.after(2s, [&] {
        at.push_back(start.msecsTo(clock.now()));
        // Work scheduled from inside running work is timed from the clock's time at that moment: 2
        // s plus 25 s gives 27,000 ms, within the 60 s advance.
        second = clock.after(25s, [&] { at.push_back(start.msecsTo(clock.now())); });
    });
    clock.advance(60s);
    EXPECT_THAT(at, ElementsAre(2000, 27000));
}

TEST(QtScheduler, PostedWorkKeepsItsOrderAndTimersFire) {
    QtScheduler scheduler;
    std::vector<int> order;
    scheduler.post([&] { order.push_back(1); });
    scheduler.post([&] { order.push_back(2); });
    auto timer = scheduler.after(1ms, [&] { order.push_back(3); });
    int ticks = 0;
    ScheduledWork repeating = scheduler.every(1ms, [&] {
        if (++ticks == 3) repeating.cancel();
    });
    // processEventsUntil spins the Qt event loop until the condition holds, and the assertion
    // fails if it returns false.
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return order.size() == 3 && ticks == 3; }));
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
    EXPECT_FALSE(repeating.isActive());
}

// The weak-owner pattern: a task holds its owner through a QPointer and checks
// it after every suspension.
class Owner : public QObject {
public:
    explicit Owner(Scheduler& scheduler) : m_scheduler(scheduler) {}
    // The QPointer becomes null if the Owner is destroyed during the sleep, so the check after
    // resuming returns before count is touched.
    QCoro::Task<> waitThenCount() {
        QPointer<Owner> self(this);
        co_await sleepFor(m_scheduler, 2s);
        if (!self) co_return;
        ++count;
    }
    int count = 0;

private:
    Scheduler& m_scheduler;
};

TEST(StartTask, RunsToCompletionOnItsOwn) {
    VirtualClock clock;
    Owner owner(clock);
    startTask(owner.waitThenCount());
    EXPECT_EQ(owner.count, 0);
    clock.advance(1999ms);
    EXPECT_EQ(owner.count, 0);
    clock.advance(1ms);
    EXPECT_EQ(owner.count, 1);
}

// The owner is destroyed before the two-second sleep ends, so the task must return quietly when it
// resumes.
TEST(StartTask, ATaskWhoseOwnerIsGoneStopsWithoutTouchingIt) {
    VirtualClock clock;
    auto owner = std::make_unique<Owner>(clock);
    startTask(owner->waitThenCount());
    owner.reset();
    clock.advance(5s); // would crash under AddressSanitizer if the task touched the dead owner
    SUCCEED();
}

QCoro::Task<> failingTask(Scheduler& scheduler) {
    co_await sleepFor(scheduler, 1s);
    throw std::runtime_error("disk full");
}

// The exception thrown after resuming escapes the task. startTask logs it as "task: failed — "
// followed by the exception's message.
TEST(StartTask, AnEscapingExceptionIsLogged) {
    VirtualClock clock;
    LogRecorder log;
    startTask(failingTask(clock));
    clock.advance(1s);
    EXPECT_THAT(log.messages(), ElementsAre(QStringLiteral("task: failed — disk full")));
}

} // namespace
