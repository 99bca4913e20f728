// libFuzzer target: finding call links in hostile calendar text. Whatever the
// text, link finding ends, never reads out of bounds, and any link it gives is
// an https link on a host of a known call service.
#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingService.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const std::optional<QUrl>& link) {
    if (!link) return;
    if (!link->isValid() || link->scheme() != QLatin1String("https")) std::abort();
    // Zoom's "-x" hosts are found in text but name no service.
    static const QRegularExpression zoomX(QStringLiteral(R"((^|\.)zoom-x\.(us|com|com\.cn|de)$)"));
    if (!tandemo::MeetingService::fromLink(*link) && !zoomX.match(link->host()).hasMatch()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)tandemo::CalendarService::unwrap(text);
    check(tandemo::CalendarService::findLink(std::nullopt, {text}));
    // The same text as the event's URL field, with its halves as location and notes.
    const qsizetype half = text.size() / 2;
    check(tandemo::CalendarService::findLink(QUrl(text), {text.left(half), text.mid(half)}));
    return 0;
}
