#pragma once

#include "platform/Clock.h"

namespace tandemo {

// The wall clock of the running system.
class QtClock final : public Clock {
public:
    QDateTime now() const override;
};

// Work on the main thread's Qt event loop, timed by precise Qt timers.
class QtScheduler final : public Scheduler {
public:
    void post(Work work) override;
    [[nodiscard]] ScheduledWork after(Duration delay, Work work) override;
    [[nodiscard]] ScheduledWork every(Duration interval, Work work) override;
};

} // namespace tandemo
