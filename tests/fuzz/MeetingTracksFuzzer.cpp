// libFuzzer target: "tracks.json", which recovery reads after a crash in the
// middle of a recording. Whatever the bytes, reading ends without fault, and
// tracks that read are written and read again unchanged.
#include "FuzzSupport.h"

#include "core/meetings/MeetingController.h"

using Tracks = tandemo::MeetingController::Tracks;
using tandemo::fuzz::require;

namespace {

bool inOrdinaryYears(const QDateTime& date) { return date.date().year() > 0 && date.date().year() < 10000; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Tracks> tracks = Tracks::fromJson(tandemo::fuzz::bytes(data, size));
    if (!tracks) return 0;
    const std::optional<Tracks> again = Tracks::fromJson(tracks->toJson());
    require(again.has_value(), "tracks that were read read again once written");
    require(again->title.toUtf8() == tracks->title.toUtf8(), "the title survives a write");
    require(again->micStartedAt.has_value() == tracks->micStartedAt.has_value() &&
                again->systemStartedAt.has_value() == tracks->systemStartedAt.has_value(),
            "the tracks that started stay the ones that started");
    if (inOrdinaryYears(tracks->startedAt)) require(again->startedAt == tracks->startedAt, "the start survives");
    for (const auto& [first, second] :
         {std::pair{tracks->micStartedAt, again->micStartedAt}, std::pair{tracks->systemStartedAt, again->systemStartedAt}})
        if (first && inOrdinaryYears(*first)) require(first == second, "a track's start survives");
    return 0;
}
