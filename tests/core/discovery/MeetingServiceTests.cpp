/*
 * Tests the call-service value: its stored display names, which link hosts map to which service,
 * and the detector's helpers that read browser window titles and name browsers. Each table pairs
 * an input with the expected service or none, and streams the input into any failure message.
 */
#include "core/discovery/MeetingDetector.h"
#include "core/discovery/MeetingService.h"

#include "Printers.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

// A typed empty value, so table rows and comparisons can write no service without a cast.
std::optional<MeetingService> none() { return std::nullopt; }

// The list must follow the order of allCases; fromRawValue matches exactly, so a different letter
// case, a trailing space or an empty string give no service.
TEST(MeetingService, DisplayNamesAreTheStoredTextsAndReadBackExactly) {
    const QStringList names = {"Google Meet", "Zoom",   "Microsoft Teams", "Webex",    "Slack",      "FaceTime",
                               "Discord",     "WhatsApp", "Skype",         "Signal",   "Telegram",   "Video call",
                               "Browser call"};
    // Guards the indexing below: a case added without a name in this list fails here first.
    ASSERT_EQ(MeetingService::allCases().size(), std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const MeetingService service = MeetingService::allCases()[std::size_t(i)];
        EXPECT_EQ(service.rawValue(), names[i]);
        EXPECT_EQ(MeetingService::fromRawValue(names[i]), std::optional(service));
    }
    EXPECT_EQ(MeetingService::fromRawValue(QStringLiteral("zoom")), none());
    EXPECT_EQ(MeetingService::fromRawValue(QStringLiteral("Zoom ")), none());
    EXPECT_EQ(MeetingService::fromRawValue(QString()), none());
}

// Only the host decides, letter case does not matter, and a service's host matches itself or any
// subdomain. The same letters without a dot in front, a known host followed by more labels, or a
// known name in the path do not match.
TEST(MeetingService, LinkHostsNameTheirServiceWithSubdomainsButNoLookAlikes) {
    const struct {
        const char* link;
        std::optional<MeetingService> service;
    } cases[] = {
        {"https://meet.google.com/abc-defg-hij", MeetingService::meet},
        {"https://zoom.us/j/123", MeetingService::zoom},
        {"https://acme.zoom.us/j/123", MeetingService::zoom},      // company subdomain
        {"https://us02web.zoom.us/j/123?pwd=x", MeetingService::zoom},
        {"https://ACME.Zoom.US/j/123", MeetingService::zoom},      // letter case
        {"https://zoom.com/j/1", MeetingService::zoom},
        {"https://zoom.com.cn/j/1", MeetingService::zoom},
        {"https://zoom.de/j/1", MeetingService::zoom},
        {"https://agency.zoomgov.com/j/1", MeetingService::zoom},
        {"https://teams.microsoft.com/l/meetup-join/x", MeetingService::teams},
        {"https://gov.teams.microsoft.us/l/meetup-join/x", MeetingService::teams},
        {"https://teams.live.com/meet/9312", MeetingService::teams},
        {"https://acme.webex.com/meet/jane", MeetingService::webex},
        {"https://app.slack.com/huddle/T1/C2", MeetingService::slack},
        {"https://facetime.apple.com/join#v=1", MeetingService::facetime},
        {"https://join.skype.com/abc", MeetingService::skype},
        {"https://chime.aws/1234567890", MeetingService::video},
        {"https://whereby.com/room", MeetingService::video},
        {"https://meet.jit.si/room", MeetingService::video},
        {"https://around.co/r/room", MeetingService::video},
        {"https://global.gotomeeting.com/join/123", MeetingService::video},
        {"https://bluejeans.com/123", MeetingService::video},
        {"https://vc.larksuite.com/j/123", MeetingService::video},
        {"https://vc.feishu.cn/j/123", MeetingService::video},
        {"https://tuple.app/c/abc", MeetingService::video},
        {"http://zoom.us/anything", MeetingService::zoom}, // only the host decides
        // Look-alikes: the same letters without the dot, or the service's name elsewhere.
        {"https://notzoom.us/j/123", none()},
        {"https://myzoom.us/j/123", none()},
        {"https://zoom.us.evil.com/j/123", none()},
        {"https://evil.com/zoom.us/j/1", none()},
        {"https://zoom-x.us/j/123", none()}, // found in text, but no service
        {"https://google.com/abc-defg-hij", none()},
        {"https://slack.com/huddle/x", none()},
        {"https://discord.gg/abc", none()},
        {"mailto:someone@zoom.us", none()},
        {"zoom.us", none()}, // no host at all
    };
    // A link without a host, such as a mailto address or a bare name, gives no service.
    for (const auto& c : cases) EXPECT_EQ(MeetingService::fromLink(QUrl(QString::fromUtf8(c.link))), c.service) << c.link;
}

// A title matches only a call-specific pattern, in any letter case; the service's name alone, a
// chat window or a plain mention of a huddle is not enough.
TEST(MeetingService, BrowserWindowTitlesNameACallService) {
    const struct {
        const char* title;
        std::optional<MeetingService> service;
    } cases[] = {
        {"Meet - abc-defg-hij", MeetingService::meet},
        {"Meet \u2013 Weekly sync", MeetingService::meet}, // en dash
        {"MEET - shouting", MeetingService::meet},
        {"meet.google.com is sharing your screen", MeetingService::meet},
        {"Meeting notes - Google Docs", none()},
        {"Standup | Microsoft Teams meeting", MeetingService::teams},
        {"Call with Jane | Microsoft Teams", MeetingService::teams},
        {"Chat | General | Microsoft Teams", none()}, // a chat window
        {"Zoom Meeting", MeetingService::zoom},
        {"Zoom - Web client", MeetingService::zoom},
        {"app.zoom.us/wc/123/join", MeetingService::zoom},
        {"Zoom pricing plans", none()},
        {"Cisco Webex Meeting", MeetingService::webex},
        {"Webex", none()},
        {"Huddle in #design - Slack", MeetingService::slack},
        {"#design - Slack", none()},
        {"Planning a huddle", none()},
        {"", none()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingDetector::serviceForTitle(QString::fromUtf8(c.title)), c.service) << c.title;
}

// An unknown identifier falls back to the generic name Browser, which the loop below treats as a
// missing name.
TEST(MeetingService, BrowsersHaveNamesAndTheirHelperProcessesCount) {
    EXPECT_EQ(MeetingDetector::browserName(QStringLiteral("com.google.Chrome")), QStringLiteral("Google Chrome"));
    EXPECT_EQ(MeetingDetector::browserName(QStringLiteral("company.thebrowser.Browser")), QStringLiteral("Arc"));
    EXPECT_EQ(MeetingDetector::browserName(QStringLiteral("org.chromium.Chromium")), QStringLiteral("Chromium"));
    EXPECT_EQ(MeetingDetector::browserName(QStringLiteral("com.example.Unknown")), QStringLiteral("Browser"));
    // Every browser row reports under an identifier that has a name.
    for (const auto& row : MeetingDetector::browsers)
        EXPECT_NE(MeetingDetector::browserName(row.browserID), QStringLiteral("Browser")) << row.browserID.data();
}

} // namespace
} // namespace tandemo
