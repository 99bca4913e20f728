// Finding call links in calendar text. Kept apart from the rest of the
// calendar service: these functions are pure, and the fuzzer builds them alone.
#include "core/meetings/CalendarService.h"

#include <QByteArray>
#include <QStringDecoder>

namespace tandemo {

namespace {

// Characters that end a link in running text, also inside HTML attributes.
#define TANDEMO_LINK_REST R"re([^\s<>"']+)re"
#define TANDEMO_LINK_ANY R"re([^\s<>"']*)re"

// One alternative per service host; a match always ends a "/" path after the
// service's own host, so the host of a found link is always the service's.
constexpr const char* linkAlternatives[] = {
    // Google Meet: a meeting code of three letter groups.
    R"re(meet\.google\.com/(?:_meet/)?[a-z]{3,4}-[a-z]{3,4}-[a-z]{3,4}(?:\?)re" TANDEMO_LINK_ANY ")?",
    // Zoom, its country domains and their "-x" variants.
    R"re(zoom(?:-x)?\.(?:us|com|com\.cn|de)/(?:j|my|w|s|webinar)/)re" TANDEMO_LINK_REST,
    // Zoom for Government.
    R"re(zoomgov\.com/(?:j|my|w)/)re" TANDEMO_LINK_REST,
    // Microsoft Teams (work and government clouds).
    R"re(teams\.microsoft\.(?:com|us)/(?:l/meetup-join/|meet/\d))re" TANDEMO_LINK_ANY,
    // Microsoft Teams (personal).
    R"re(teams\.live\.com/meet/)re" TANDEMO_LINK_REST,
    // Webex sites.
    R"re(webex\.com/(?:[\w-]+/j\.php\?MTID=|meet/|join/))re" TANDEMO_LINK_REST,
    // Slack huddles.
    R"re(app\.slack\.com/huddle/)re" TANDEMO_LINK_REST,
    // FaceTime links.
    R"re(facetime\.apple\.com/join)re" TANDEMO_LINK_ANY,
    // Skype.
    R"re(join\.skype\.com/)re" TANDEMO_LINK_REST,
    // Amazon Chime.
    R"re(chime\.aws/\d+)re",
    // Whereby, Jitsi Meet, Around, GoTo Meeting, BlueJeans, Tuple.
    R"re((?:whereby\.com|meet\.jit\.si|around\.co|gotomeeting\.com/join|bluejeans\.com|tuple\.app/c)/)re" TANDEMO_LINK_REST,
    // Lark and Feishu.
    R"re((?:vc\.larksuite\.com|vc\.feishu\.cn)/j/\d+)re",
};

#undef TANDEMO_LINK_REST
#undef TANDEMO_LINK_ANY

QString linkPatternText() {
    QStringList alternatives;
    for (const char* alternative : linkAlternatives) alternatives << QString::fromLatin1(alternative);
    return QStringLiteral(R"re(https://(?:[\w-]+\.)*(?:)re") + alternatives.join(u'|') + u')';
}

// Word, digit and space classes follow Unicode, as in the calendars' own text.
constexpr auto patternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// `text` with its percent-encoding removed; nothing when a "%" is not followed
// by two hex digits or the bytes are not UTF-8.
std::optional<QString> removingPercentEncoding(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int high = hexValue(static_cast<unsigned char>(utf8[i + 1]));
        const int low = hexValue(static_cast<unsigned char>(utf8[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

bool isTrimmedFromLink(QChar c) {
    return c == u'>' || c == u')' || c == u'.' || c == u',' || c == u';';
}

} // namespace

const QRegularExpression& CalendarService::linkPattern() {
    static const QRegularExpression pattern(linkPatternText(), patternOptions);
    return pattern;
}

const QRegularExpression& CalendarService::wrapperPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(https://(?:[\w-]+\.safelinks\.protection\.outlook\.com/\?url=|www\.google\.com/url\?q=))re"
                       R"re(([^&\s<>"']+)[^\s<>"']*)re"),
        patternOptions);
    return pattern;
}

QString CalendarService::unwrap(const QString& text) {
    QString source = text;
    source.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // One pass from the front, copying the text between wrappers, gives the
    // same result as replacing from the back and stays linear in the length.
    QString result;
    qsizetype copiedUpTo = 0;
    QRegularExpressionMatchIterator matches = wrapperPattern().globalMatch(source);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const std::optional<QString> target = removingPercentEncoding(match.capturedView(1));
        if (!target) continue;
        result.append(QStringView(source).mid(copiedUpTo, match.capturedStart() - copiedUpTo));
        result.append(*target);
        copiedUpTo = match.capturedEnd();
    }
    if (copiedUpTo == 0) return source;
    result.append(QStringView(source).mid(copiedUpTo));
    return result;
}

std::optional<QUrl> CalendarService::findLink(const std::optional<QUrl>& url, const QStringList& texts) {
    QStringList candidates;
    if (url) candidates << url->toString(QUrl::FullyEncoded);
    candidates << texts;
    for (const QString& candidate : candidates) {
        const QRegularExpressionMatch match = linkPattern().match(unwrap(candidate));
        if (!match.hasMatch()) continue;
        QStringView link = match.capturedView();
        while (!link.isEmpty() && isTrimmedFromLink(link.front())) link = link.sliced(1);
        while (!link.isEmpty() && isTrimmedFromLink(link.back())) link.chop(1);
        const QUrl parsed(link.toString(), QUrl::StrictMode);
        if (parsed.isValid()) return parsed;
    }
    return std::nullopt;
}

std::optional<QUrl> CalendarService::findLink(const CalendarEvent& event) {
    return findLink(event.url, {event.location, event.notes});
}

} // namespace tandemo
