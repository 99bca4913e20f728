/*
 * Formats elapsed seconds as the island's recording clock, e.g. 3729.8 truncates to 3729 and reads
 * 1:02:09.
 */
#include "MeetingIsland.h"

#include <cmath>

namespace tandemo {

QString MeetingIsland::clock(double seconds) {
    const auto whole = static_cast<long long>(std::trunc(seconds));
    if (whole > 3599)
        return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    const long long clamped = std::max(0LL, whole);
    return QString::asprintf("%lld:%02lld", clamped / 60, clamped % 60);
}

} // namespace tandemo
