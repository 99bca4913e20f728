#include "IslandViewSupport.h"

#include "core/meetings/MeetingIsland.h"

namespace tandemo {

QString IslandViewSupport::clockSince(const QDateTime& since) const {
    return MeetingIsland::clock(static_cast<double>(since.msecsTo(m_clock.now())) / 1000.0);
}

int IslandViewSupport::millisecondsToNextSecond(const QDateTime& since) const {
    const qint64 elapsed = since.msecsTo(m_clock.now());
    const qint64 intoSecond = ((elapsed % 1000) + 1000) % 1000;
    return static_cast<int>(1000 - intoSecond);
}

} // namespace tandemo
