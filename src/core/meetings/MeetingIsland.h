#pragma once

#include <QString>

namespace tandemo::MeetingIsland {

// The recording clock: "4:07" below one hour, "1:02:09" from then on; fractions
// are dropped and negative times read 0:00.
QString clock(double seconds);

} // namespace tandemo::MeetingIsland
