/*
 * Checks how CalendarService picks a meeting link out of a calendar event and how it unwraps
 * redirect links. findLink accepts only https links on the known meeting hosts and paths, and it
 * rejects lookalike hosts. It trims punctuation, quotes and markup around a link, and takes the
 * URL field first, then the texts in the order given. unwrap replaces each Outlook safe link and
 * each search redirect in a text with its decoded target. Text whose percent encoding is broken or
 * not UTF-8 is left as it is. Expected links are compared in QUrl's fully encoded form, so both
 * sides use the same escaping.
 */
#include "core/discovery/CalendarService.h"

#include "Printers.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

// The link found in an event's notes, in its encoded text form (hex digits of
// escapes in upper case).
std::optional<QString> found(const QString& notes) {
    // No URL field and a single text, so only the matching rules on notes are exercised.
    const std::optional<QUrl> link = CalendarService::findLink(std::nullopt, {notes});
    if (!link) return std::nullopt;
    return link->toString(QUrl::FullyEncoded);
}

std::optional<QString> encoded(const std::optional<QString>& link) {
    if (!link) return std::nullopt;
    // Parsed strictly and re-encoded so the expected text is escaped the same way as found's
    // result, with hex digits in upper case.
    return QUrl(*link, QUrl::StrictMode).toString(QUrl::FullyEncoded);
}

// Spells an absent link in the case table, next to the string cases.
std::optional<QString> none() { return std::nullopt; }

// Every service appears with a valid form and at least one form that must not match, such as a
// Meet code with a two-letter group or a Zoom path with no id.
TEST(CalendarLinks, FindsTheLinkOfEveryServiceAndNothingElse) {
    const struct {
        const char* notes;
        std::optional<QString> link;
    } cases[] = {
        // Google Meet: three letter groups, an optional _meet segment and query.
        {"Join: https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        {"https://meet.google.com/_meet/abc-defg-hij?authuser=1&hs=2 more",
         "https://meet.google.com/_meet/abc-defg-hij?authuser=1&hs=2"},
        {"https://meet.google.com/landing", none()},
        {"https://meet.google.com/ab-defg-hij", none()},
        // Zoom and its -x hosts, subdomains, country domains and government cloud.
        {"https://us02web.zoom.us/j/85512345678?pwd=abc", "https://us02web.zoom.us/j/85512345678?pwd=abc"},
        {"https://acme.zoom-x.de/j/123", "https://acme.zoom-x.de/j/123"},
        {"https://zoom.com.cn/my/jane", "https://zoom.com.cn/my/jane"},
        {"https://zoom-x.com.cn/webinar/register/1", "https://zoom-x.com.cn/webinar/register/1"},
        {"https://zoom.us/s/123", "https://zoom.us/s/123"},
        {"https://zoom.us/pricing", none()},
        {"https://zoom.us/j/", none()},
        {"https://agency.zoomgov.com/j/160123", "https://agency.zoomgov.com/j/160123"},
        {"https://zoomgov.com/s/160123", none()},
        // Teams: work, government and personal.
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2E%40thread.v2/0?context=%7b%7d",
         "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2E%40thread.v2/0?context=%7b%7d"},
        {"https://teams.microsoft.com/meet/2345678?p=abc", "https://teams.microsoft.com/meet/2345678?p=abc"},
        {"https://gov.teams.microsoft.us/l/meetup-join/19", "https://gov.teams.microsoft.us/l/meetup-join/19"},
        {"https://teams.microsoft.com/meet/abc", none()},
        {"https://teams.microsoft.com/l/chat/0/0", none()},
        {"https://teams.live.com/meet/9312345", "https://teams.live.com/meet/9312345"},
        // Webex, Slack, FaceTime, Skype.
        {"https://acme.webex.com/acme/j.php?MTID=m123", "https://acme.webex.com/acme/j.php?MTID=m123"},
        {"https://acme.webex.com/meet/jane.doe", "https://acme.webex.com/meet/jane.doe"},
        {"https://acme.webex.com/join/jane", "https://acme.webex.com/join/jane"},
        {"https://acme.webex.com/webappng/sites/acme", none()},
        {"https://app.slack.com/huddle/T0123/C0456", "https://app.slack.com/huddle/T0123/C0456"},
        {"https://app.slack.com/client/T0123", none()},
        {"https://facetime.apple.com/join#v=1&p=AbC&k=xyz", "https://facetime.apple.com/join#v=1&p=AbC&k=xyz"},
        {"https://join.skype.com/AbCdEf", "https://join.skype.com/AbCdEf"},
        // The other video services.
        {"https://chime.aws/1234567890", "https://chime.aws/1234567890"},
        {"https://chime.aws/abc", none()},
        {"https://whereby.com/acme-room", "https://whereby.com/acme-room"},
        {"https://meet.jit.si/OurRoom", "https://meet.jit.si/OurRoom"},
        {"https://around.co/r/acme", "https://around.co/r/acme"},
        {"https://global.gotomeeting.com/join/123456789", "https://global.gotomeeting.com/join/123456789"},
        {"https://gotomeeting.com/pricing", none()},
        {"https://bluejeans.com/123456", "https://bluejeans.com/123456"},
        {"https://tuple.app/c/acme/abc", "https://tuple.app/c/acme/abc"},
        {"https://vc.larksuite.com/j/123456789", "https://vc.larksuite.com/j/123456789"},
        {"https://vc.feishu.cn/j/123456789", "https://vc.feishu.cn/j/123456789"},
        // Only https, only the real hosts, whatever the letter case.
        {"http://zoom.us/j/123", none()},
        {"HTTPS://ACME.ZOOM.US/J/123", "https://acme.zoom.us/J/123"},
        {"https://zoom.us.evil.com/j/123", none()},
        {"https://evilzoom.us/j/123", none()},
        {"https://evil.com/?next=zoom.us/j/123", none()},
        {"https://meet.google.com.evil.com/abc-defg-hij", none()},
        {"no link here", none()},
        {"", none()},
    };
    // Both sides go through QUrl encoding. The notes text is added to the failure message.
    for (const auto& c : cases) EXPECT_EQ(found(QString::fromUtf8(c.notes)), encoded(c.link)) << c.notes;
}

// A link ends at a quote, an angle bracket, whitespace (including a no-break space) or a line
// break. Trailing ".", ",", ";" and ")" are trimmed, so "123>.);," yields just "…/j/123".
TEST(CalendarLinks, StopsAtQuotesAndTagsAndTrimsTrailingPunctuation) {
    const struct {
        const char* notes;
        const char* link;
    } cases[] = {
        {"(see https://zoom.us/j/123).", "https://zoom.us/j/123"},
        {"Join at https://zoom.us/j/123.", "https://zoom.us/j/123"},
        {"https://zoom.us/j/123, or dial in", "https://zoom.us/j/123"},
        {"https://zoom.us/j/123;", "https://zoom.us/j/123"},
        {"https://zoom.us/j/123>.);,", "https://zoom.us/j/123"},
        {"<a href=\"https://zoom.us/j/123?pwd=x\">Join</a>", "https://zoom.us/j/123?pwd=x"},
        {"<a href='https://zoom.us/j/123'>", "https://zoom.us/j/123"},
        {"<https://zoom.us/j/123>", "https://zoom.us/j/123"},
        {"https://zoom.us/j/123\u00a0next", "https://zoom.us/j/123"}, // no-break space from HTML
        {"line\nhttps://zoom.us/j/123\nline", "https://zoom.us/j/123"},
    };
    for (const auto& c : cases) EXPECT_EQ(found(QString::fromUtf8(c.notes)), QString::fromUtf8(c.link)) << c.notes;
}

// Safe links decode the url parameter once, so "%253a" becomes "%3a" and the inner Teams link
// keeps its own escapes. Outlook's data, sdata and reserved parameters are dropped, and the text
// around the link, here "Join: " and " (Teams)", is kept.
TEST(CalendarLinks, UnwrapsSafeLinksAndSearchRedirects) {
    const QString teams = QStringLiteral(
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2E%40thread.v2/0?context=%7b%22Tid%22%3a%22x%22%7d");
    // Outlook protects the Teams link of an invitation; its own parameters follow.
    const QString safeLinks = QStringLiteral(
        "Join: https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join"
        "%2F19%253ameeting_N2E%2540thread.v2%2F0%3Fcontext%3D%257b%2522Tid%2522%253a%2522x%2522%257d"
        "&data=05%7C01%7C&sdata=abc%3D&reserved=0 (Teams)");
    EXPECT_EQ(found(safeLinks), encoded(teams));
    EXPECT_EQ(CalendarService::unwrap(safeLinks), QStringLiteral("Join: ") + teams + QStringLiteral(" (Teams)"));

    // The search engine's redirect around a Meet link, pasted as HTML.
    const QString redirect = QStringLiteral(
        "<a href=\"https://www.google.com/url?q=https://meet.google.com/abc-defg-hij&amp;sa=D&amp;ust=1\">Join</a>");
    // "&amp;" is turned into "&" first, so the q parameter ends before "sa=D" and the redirect's
    // extra parameters are dropped.
    EXPECT_EQ(found(redirect), QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(CalendarService::unwrap(redirect),
              QStringLiteral("<a href=\"https://meet.google.com/abc-defg-hij\">Join</a>"));

    // Every wrapper in the text is replaced, in place.
    EXPECT_EQ(CalendarService::unwrap(QStringLiteral("a https://www.google.com/url?q=X%20Y&z b "
                                                     "https://eur01.safelinks.protection.outlook.com/?url=Z c")),
              QStringLiteral("a X Y b Z c"));
}

TEST(CalendarLinks, EscapedAmpersandsBecomePlainOnesBeforeMatching) {
    // Calendar HTML escapes ampersands, so "&amp;" becomes "&" before matching and the Zoom link
    // keeps both parameters.
    EXPECT_EQ(found(QStringLiteral("https://zoom.us/j/123?pwd=abc&amp;uname=Jane")),
              QStringLiteral("https://zoom.us/j/123?pwd=abc&uname=Jane"));
    // Only one level of escaping is removed: "&amp;amp;" becomes "&amp;" and not "&".
    EXPECT_EQ(CalendarService::unwrap(QStringLiteral("a &amp;amp; b")), QStringLiteral("a &amp; b"));
}

TEST(CalendarLinks, AWrapperWithBrokenPercentEncodingStaysAsItIs) {
    // These cover a bad hex pair "%zz", a truncated "%2", and bytes that don't form UTF-8. Any of
    // them leaves the whole wrapper untouched rather than half-decoded.
    const QStringList broken = {
        QStringLiteral("https://www.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F1%zz&sa=D"),
        QStringLiteral("https://www.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F1%2"),
        QStringLiteral("https://www.google.com/url?q=%FF%FE&sa=D"), // not UTF-8
    };
    for (const QString& text : broken) EXPECT_EQ(CalendarService::unwrap(text), text) << qPrintable(text);
    // Percent-encoded UTF-8 decodes.
    EXPECT_EQ(CalendarService::unwrap(QStringLiteral("https://www.google.com/url?q=caf%C3%A9")), QStringLiteral("café"));
}

TEST(CalendarLinks, TheURLFieldWinsOverTheLocationWhichWinsOverTheNotes) {
    const QUrl fieldLink(QStringLiteral("https://acme.zoom.us/j/1"));
    const QString location = QStringLiteral("Room 4 / https://meet.google.com/abc-defg-hij");
    const QString notes = QStringLiteral("https://teams.live.com/meet/9312345");
    // A meeting link in the URL field wins over both texts.
    EXPECT_EQ(CalendarService::findLink(fieldLink, {location, notes}), std::optional(fieldLink));
    // A URL field that is not a meeting link is skipped, and the location, the first text,
    // supplies the link.
    EXPECT_EQ(CalendarService::findLink(QUrl(QStringLiteral("https://example.com/agenda")), {location, notes}),
              std::optional(QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))));
    // A location with no link falls through to the notes, and two empty texts give no link.
    EXPECT_EQ(CalendarService::findLink(std::nullopt, {QStringLiteral("Room 4"), notes}), std::optional(QUrl(notes)));
    EXPECT_EQ(CalendarService::findLink(std::nullopt, {QString(), QString()}), std::nullopt);
}

} // namespace
} // namespace tandemo
