#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace tandemo {

using Duration = std::chrono::milliseconds;

// The current wall-clock time. Core reads time only through this port, so tests
// can run "600 seconds later" in microseconds and exactly.
class Clock {
public:
    virtual ~Clock() = default;
    // Now, in UTC, with millisecond resolution.
    virtual QDateTime now() const = 0;
};

// A handle to scheduled work. Destroying the handle cancels the work, so a
// handle kept as a member never fires into a destroyed owner. Movable, not
// copyable; a default-constructed handle holds nothing.
class ScheduledWork {
public:
    class Cancellation {
    public:
        virtual ~Cancellation() = default;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };

    ScheduledWork() = default;
    explicit ScheduledWork(std::unique_ptr<Cancellation> cancellation)
        : m_cancellation(std::move(cancellation)) {}
    ScheduledWork(ScheduledWork&&) noexcept = default;
    ScheduledWork& operator=(ScheduledWork&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancellation = std::move(other.m_cancellation);
        }
        return *this;
    }
    ScheduledWork(const ScheduledWork&) = delete;
    ScheduledWork& operator=(const ScheduledWork&) = delete;
    ~ScheduledWork() { cancel(); }

    // Stops the work from running (again). Safe to call at any time, also from
    // inside the work itself.
    void cancel() {
        if (m_cancellation) {
            m_cancellation->cancel();
            m_cancellation.reset();
        }
    }
    // True while a one-shot has not fired yet, or a repeating timer still runs.
    bool isActive() const { return m_cancellation && m_cancellation->isActive(); }

private:
    std::unique_ptr<Cancellation> m_cancellation;
};

// Runs work later on the main thread. Core never starts a timer itself.
class Scheduler {
public:
    using Work = std::function<void()>;

    virtual ~Scheduler() = default;
    // Runs `work` once, soon, after the current event has been handled. Work
    // posted in one order runs in that order.
    virtual void post(Work work) = 0;
    // Runs `work` once, `delay` from now.
    [[nodiscard]] virtual ScheduledWork after(Duration delay, Work work) = 0;
    // Runs `work` every `interval`, first one interval from now, until cancelled.
    [[nodiscard]] virtual ScheduledWork every(Duration interval, Work work) = 0;
};

} // namespace tandemo
