#pragma once

#include "platform/Clock.h"

#include <QCoroTask>

#include <coroutine>

namespace tandemo {

// Starts an asynchronous task: `task` has already run up to its first
// suspension; from here it runs to completion on its own and nobody awaits it.
// An exception escaping it is logged instead of being lost. The task must hold
// its owner through a QPointer and check it after every co_await.
void startTask(QCoro::Task<> task);

// Awaitable: resumes the awaiting coroutine `delay` later, on the scheduler.
// Destroying a suspended coroutine cancels the wake-up.
class Sleep {
public:
    Sleep(Scheduler& scheduler, Duration delay) : m_scheduler(scheduler), m_delay(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_wakeUp = m_scheduler.after(m_delay, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Scheduler& m_scheduler;
    Duration m_delay;
    ScheduledWork m_wakeUp;
};

inline Sleep sleepFor(Scheduler& scheduler, Duration delay) { return Sleep(scheduler, delay); }

} // namespace tandemo
