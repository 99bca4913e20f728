/*
 * Gives each call service its display name, finds a service by that name, and maps a meeting link
 * to a service by its host. Links are matched against a table of host suffixes, with a dot
 * boundary, in table order.
 */
#include "core/discovery/MeetingService.h"

#include <QLatin1String>


namespace tandemo {

namespace {

// Meeting-link hosts, grouped by service in the order the services are tried.
// Each entry also covers its subdomains.
struct LinkHost {
    QLatin1String host;
    MeetingService service;
};
// fromLink returns the first entry whose host matches, so order matters only where two entries
// could both match a host.
constexpr LinkHost linkHosts[] = {
    {QLatin1String("meet.google.com"), MeetingService::meet},
    {QLatin1String("zoom.us"), MeetingService::zoom},
    {QLatin1String("zoom.com"), MeetingService::zoom},
    {QLatin1String("zoom.com.cn"), MeetingService::zoom},
    {QLatin1String("zoom.de"), MeetingService::zoom},
    {QLatin1String("zoomgov.com"), MeetingService::zoom}, // government cloud
    {QLatin1String("teams.microsoft.com"), MeetingService::teams},
    {QLatin1String("teams.microsoft.us"), MeetingService::teams}, // government clouds
    {QLatin1String("teams.live.com"), MeetingService::teams},     // personal
    {QLatin1String("webex.com"), MeetingService::webex},
    {QLatin1String("app.slack.com"), MeetingService::slack},
    {QLatin1String("facetime.apple.com"), MeetingService::facetime},
    {QLatin1String("join.skype.com"), MeetingService::skype},
    {QLatin1String("chime.aws"), MeetingService::video},        // Amazon Chime
    {QLatin1String("whereby.com"), MeetingService::video},      // Whereby
    {QLatin1String("meet.jit.si"), MeetingService::video},      // Jitsi Meet
    {QLatin1String("around.co"), MeetingService::video},        // Around
    {QLatin1String("gotomeeting.com"), MeetingService::video},  // GoTo Meeting
    {QLatin1String("bluejeans.com"), MeetingService::video},    // BlueJeans
    {QLatin1String("vc.larksuite.com"), MeetingService::video}, // Lark
    {QLatin1String("vc.feishu.cn"), MeetingService::video},     // Feishu
    {QLatin1String("tuple.app"), MeetingService::video},        // Tuple
};

// Matches whole labels only. With entry "b.c", the host "b.c" matches (nothing is left over) and
// "a.b.c" matches (a dot precedes the entry), but "ab.c" does not.
bool hostMatches(const QString& host, QLatin1String entry) {
    if (!host.endsWith(entry)) return false;
    const qsizetype rest = host.size() - entry.size();
    // When `rest` is 0 the || stops before `at(rest - 1)`, so a host equal to the entry never
    // reads index -1.
    return rest == 0 || host.at(rest - 1) == u'.';
}

} // namespace

QString MeetingService::rawValue() const {
    switch (m_value) {
    case meet: return QStringLiteral("Google Meet");
    case zoom: return QStringLiteral("Zoom");
    case teams: return QStringLiteral("Microsoft Teams");
    case webex: return QStringLiteral("Webex");
    case slack: return QStringLiteral("Slack");
    case facetime: return QStringLiteral("FaceTime");
    case discord: return QStringLiteral("Discord");
    case whatsapp: return QStringLiteral("WhatsApp");
    case skype: return QStringLiteral("Skype");
    case signal: return QStringLiteral("Signal");
    case telegram: return QStringLiteral("Telegram");
    case video: return QStringLiteral("Video call");
    case browser: return QStringLiteral("Browser call");
    }
    // Reached only for a stored value outside the enumeration, since every case above returns.
    Q_UNREACHABLE();
}

std::optional<MeetingService> MeetingService::fromRawValue(const QString& text) {
    // A linear scan of allCases() with exact, case-sensitive comparison, so "zoom" finds nothing.
    for (MeetingService service : allCases())
        if (service.rawValue() == text) return service;
    return std::nullopt;
}

std::optional<MeetingService> MeetingService::fromLink(const QUrl& link) {
    // Table hosts are lowercase, so the host is lowered before matching. A link without a host
    // gives the empty text, which matches no entry.
    const QString host = link.host().toLower();
    for (const LinkHost& entry : linkHosts)
        if (hostMatches(host, entry.host)) return entry.service;
    return std::nullopt;
}

} // namespace tandemo
