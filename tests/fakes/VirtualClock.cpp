#include "VirtualClock.h"

#include <QTimeZone>

namespace tandemo::fakes {

struct VirtualClock::Entry {
    Work work;
    Duration interval{0};
    bool cancelled = false;
};

namespace {
class EntryCancellation final : public ScheduledWork::Cancellation {
public:
    explicit EntryCancellation(std::weak_ptr<VirtualClock::Entry> entry) : m_entry(std::move(entry)) {}
    void cancel() override {
        if (auto e = m_entry.lock()) e->cancelled = true;
    }
    bool isActive() const override {
        auto e = m_entry.lock();
        return e && !e->cancelled;
    }

private:
    std::weak_ptr<VirtualClock::Entry> m_entry;
};
} // namespace

VirtualClock::VirtualClock(QDateTime start) : m_now(std::move(start)) {}
VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::defaultStart() {
    return QDateTime(QDate(2025, 3, 14), QTime(9, 0), QTimeZone::utc());
}

void VirtualClock::post(Work work) {
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    m_queue.emplace(Key{m_now.toMSecsSinceEpoch(), m_sequence++}, std::move(entry));
}

ScheduledWork VirtualClock::after(Duration delay, Work work) {
    return schedule(m_now.toMSecsSinceEpoch() + std::max<qint64>(0, delay.count()), Duration::zero(),
                    std::move(work));
}

ScheduledWork VirtualClock::every(Duration interval, Work work) {
    const Duration step = std::max(interval, Duration(1));
    return schedule(m_now.toMSecsSinceEpoch() + step.count(), step, std::move(work));
}

ScheduledWork VirtualClock::schedule(qint64 dueMs, Duration interval, Work work) {
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    entry->interval = interval;
    std::weak_ptr<Entry> weak = entry;
    m_queue.emplace(Key{dueMs, m_sequence++}, std::move(entry));
    return ScheduledWork(std::make_unique<EntryCancellation>(std::move(weak)));
}

void VirtualClock::advance(Duration delta) {
    const qint64 target = m_now.toMSecsSinceEpoch() + std::max<qint64>(0, delta.count());
    while (!m_queue.empty()) {
        auto first = m_queue.begin();
        if (first->first.first > target) break;
        auto [key, entry] = *first;
        m_queue.erase(first);
        if (entry->cancelled) continue;
        if (key.first > m_now.toMSecsSinceEpoch())
            m_now = QDateTime::fromMSecsSinceEpoch(key.first, QTimeZone::utc());
        if (entry->interval.count() > 0)
            m_queue.emplace(Key{key.first + entry->interval.count(), m_sequence++}, entry);
        else
            entry->cancelled = true; // a one-shot is no longer active once it ran
        auto work = entry->work; // the work may cancel or replace its own handle
        work();
    }
    if (target > m_now.toMSecsSinceEpoch())
        m_now = QDateTime::fromMSecsSinceEpoch(target, QTimeZone::utc());
}

void VirtualClock::advanceTo(const QDateTime& moment) {
    advance(Duration(std::max<qint64>(0, m_now.msecsTo(moment))));
}

std::size_t VirtualClock::pendingCount() const {
    std::size_t count = 0;
    for (const auto& [key, entry] : m_queue)
        if (!entry->cancelled) ++count;
    return count;
}

qint64 VirtualClock::millisecondsUntilNext() const {
    for (const auto& [key, entry] : m_queue)
        if (!entry->cancelled) return std::max<qint64>(0, key.first - m_now.toMSecsSinceEpoch());
    return -1;
}

} // namespace tandemo::fakes
