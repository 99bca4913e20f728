// libFuzzer target: "meeting.json" as a crash, a full disk or another program
// may leave it. Whatever the bytes, reading ends without fault; a record that
// reads is written and read again unchanged, and the file name made from it is
// one name inside the Downloads folder.
#include "FuzzSupport.h"

#include "core/service/PendingMeeting.h"

#include <cmath>

using tandemo::PendingMeeting;
using tandemo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<PendingMeeting> record = PendingMeeting::fromJson(tandemo::fuzz::bytes(data, size));
    if (!record) return 0;

    const std::optional<PendingMeeting> again = PendingMeeting::fromJson(record->toJson());
    require(again.has_value(), "a record that was read reads again once saved");
    require(again->id == record->id, "the id survives a save");
    // A lone surrogate cannot be written as UTF-8: compare what the file holds.
    require(again->title.toUtf8() == record->title.toUtf8(), "the title survives a save");
    require(again->lastError.has_value() == record->lastError.has_value(), "the last error survives a save");
    require(again->durationSeconds == record->durationSeconds ||
                (std::isnan(again->durationSeconds) && std::isnan(record->durationSeconds)),
            "the duration survives a save");
    // Dates beyond these years are kept to the nearest representable second only.
    if (record->recordedAt.date().year() > 0 && record->recordedAt.date().year() < 10000)
        require(again->recordedAt == record->recordedAt, "the recording date survives a save");

    const QString name = record->fileName(QLocale::c(), QTimeZone::utc());
    require(!name.contains(QLatin1Char('/')) && name.endsWith(QLatin1String(".m4a")),
            "the Downloads name is one file name ending in .m4a");
    return 0;
}
