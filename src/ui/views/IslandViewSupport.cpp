#include "IslandViewSupport.h"

#include "core/meetings/MeetingIsland.h"

namespace tandemo {

QString IslandViewSupport::clockSince(const QDateTime& since) const {
    return MeetingIsland::clock(static_cast<double>(since.msecsTo(m_clock.now())) / 1000.0);
}

} // namespace tandemo
