/*
 * Runs work on the Qt event loop. post queues a call on the application object. after and every
 * each create a heap QTimer, owned through TimerCancellation by the returned ScheduledWork handle,
 * so dropping or cancelling the handle stops that timer.
 */
#include "QtScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace tandemo {

QDateTime QtClock::now() const { return QDateTime::currentDateTimeUtc(); }

namespace {

// Owns one QTimer. The timer is deleted later rather than at once, because the
// handle may be dropped from inside the timer's own timeout.
class TimerCancellation final : public ScheduledWork::Cancellation {
public:
    explicit TimerCancellation(QTimer* timer) : m_timer(timer) {}
    ~TimerCancellation() override { cancel(); }
    void cancel() override {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    // QPointer turns null if the timer is destroyed elsewhere, so cancel and isActive then do
    // nothing to it.
    QPointer<QTimer> m_timer;
};

ScheduledWork startTimer(Duration interval, bool repeating, Scheduler::Work work) {
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(interval);
    // The timer is the context object, so the work stops being called once the timer is deleted.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(work));
    timer->start();
    return ScheduledWork(std::make_unique<TimerCancellation>(timer));
}

} // namespace

void QtScheduler::post(Work work) {
    // Queued on the application object, so the work runs on a later pass of its thread's event
    // loop, never inside post.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

ScheduledWork QtScheduler::after(Duration delay, Work work) {
    // A negative delay is clamped to zero, which fires on the next event-loop pass.
    return startTimer(std::max(delay, Duration::zero()), false, std::move(work));
}

ScheduledWork QtScheduler::every(Duration interval, Work work) {
    // A repeating interval is at least one unit of Duration, because a zero-interval repeating
    // timer would fire on every event-loop pass.
    return startTimer(std::max(interval, Duration(1)), true, std::move(work));
}

} // namespace tandemo
