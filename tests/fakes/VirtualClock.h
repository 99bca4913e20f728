#pragma once

#include "platform/Clock.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace tandemo::fakes {

// Clock and scheduler for tests. Time stands still until the test advances it;
// then due work runs in time order, each piece seeing `now()` equal to its own
// due time, so delays are exact to the millisecond.
class VirtualClock final : public Clock, public Scheduler {
public:
    // 14 March 2025 09:00:00 UTC unless told otherwise.
    explicit VirtualClock(QDateTime start = defaultStart());
    ~VirtualClock() override;

    QDateTime now() const override { return m_now; }
    void post(Work work) override;
    [[nodiscard]] ScheduledWork after(Duration delay, Work work) override;
    [[nodiscard]] ScheduledWork every(Duration interval, Work work) override;

    // Moves time forward by `delta`, running everything that falls due on the way.
    void advance(Duration delta);
    // Moves time forward to `moment` (never backwards).
    void advanceTo(const QDateTime& moment);
    // Runs work that is due now (posted work included) without moving time.
    void runDue() { advance(Duration::zero()); }
    // Scheduled work that has not run or been cancelled yet (repeating work counts once).
    std::size_t pendingCount() const;
    // Milliseconds from now until the next due work, or -1 when nothing is scheduled.
    qint64 millisecondsUntilNext() const;

    static QDateTime defaultStart();

    struct Entry;

private:
    using Key = std::pair<qint64, std::uint64_t>; // due time (ms since epoch), sequence
    ScheduledWork schedule(qint64 dueMs, Duration interval, Work work);

    QDateTime m_now;
    std::uint64_t m_sequence = 0;
    std::map<Key, std::shared_ptr<Entry>> m_queue;
};

} // namespace tandemo::fakes
