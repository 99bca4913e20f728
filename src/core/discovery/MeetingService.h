#pragma once

#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <optional>

namespace tandemo {

// The outside call services the application recognises. The stored text of a
// service is the name the user sees.
class MeetingService {
public:
    enum Value : std::uint8_t {
        meet,
        zoom,
        teams,
        webex,
        slack,
        facetime,
        discord,
        whatsapp,
        skype,
        signal,
        telegram,
        video,   // another video-call service, known only from its link
        browser, // a call in a browser whose service cannot be named
    };

    constexpr MeetingService(Value value) : m_value(value) {} // NOLINT: used like the enumeration
    constexpr operator Value() const { return m_value; }      // NOLINT

    static constexpr std::array<MeetingService, 13> allCases() {
        return {meet, zoom, teams, webex, slack, facetime, discord, whatsapp, skype, signal, telegram, video, browser};
    }

    // The display name: "Google Meet", "Zoom", … "Video call", "Browser call".
    QString rawValue() const;
    // The service whose display name is exactly `text` (letter case counts).
    static std::optional<MeetingService> fromRawValue(const QString& text);
    // The service whose link hosts contain the host of `link`, or a domain
    // above it ("acme.zoom.us" is Zoom). Scheme, path and query do not count.
    // Discord, WhatsApp, Signal, Telegram and browser calls never come from a link.
    static std::optional<MeetingService> fromLink(const QUrl& link);

private:
    Value m_value;
};

} // namespace tandemo
