// Finding call links in calendar text. Kept apart from the rest of the
// calendar service: these functions are pure, and the fuzzer builds them alone.
#include "core/discovery/CalendarService.h"

#include <QByteArray>
#include <QStringDecoder>

#include <array>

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

// The bytes of `text` in UTF-8 with every escape replaced by its byte, read
// back as UTF-8; nothing when an escape is broken or the bytes are not UTF-8.
std::optional<QString> removingPercentEncodingOfUtf8(QStringView text) {
    QByteArray bytes = text.toUtf8();
    char* out = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            *out++ = bytes[i];
            continue;
        }
        if (i + 2 >= bytes.size()) return std::nullopt;
        const int high = hexValue(static_cast<unsigned char>(bytes[i + 1]));
        const int low = hexValue(static_cast<unsigned char>(bytes[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        *out++ = static_cast<char>(high * 16 + low);
        i += 2;
    }
    bytes.truncate(out - bytes.constData());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

// `text` with its percent-encoding removed; nothing when a "%" is not followed
// by two hex digits or the bytes are not UTF-8.
std::optional<QString> removingPercentEncoding(QStringView text) {
    // Escapes of ASCII characters, the usual case, decode straight into UTF-16.
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            decoded.append(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1].unicode());
        const int low = hexValue(text[i + 2].unicode());
        if (high < 0 || low < 0) return std::nullopt;
        if (high >= 8) return removingPercentEncodingOfUtf8(text);
        decoded.append(QChar(char16_t(high * 16 + low)));
        i += 2;
    }
    return decoded;
}

bool isTrimmedFromLink(QChar c) {
    return c == u'>' || c == u')' || c == u'.' || c == u',' || c == u';';
}

// A match of either pattern never contains white space, "<", ">" or a quote,
// and always contains "://". So the patterns run only on the pieces around
// each "://", cut at those characters: the same matches as a search of the
// whole text, without running the patterns over text that holds no link.
constexpr std::array<bool, 128> pieceEnders = [] {
    std::array<bool, 128> table{};
    for (char c : {' ', '\n', '\r', '\t', '<', '>', '"', '\''}) table[std::size_t(c)] = true;
    return table;
}();

inline bool endsPiece(char16_t c) { return c < pieceEnders.size() && pieceEnders[c]; }

// The next "://" at or after `from`, or -1. Searching for the colon alone is
// much faster than searching for the three characters.
qsizetype findSeparator(QStringView text, qsizetype from) {
    for (qsizetype colon = text.indexOf(u':', from); colon >= 0; colon = text.indexOf(u':', colon + 1))
        if (text.sliced(colon).startsWith(u"://")) return colon;
    return -1;
}

// Calls `visit(piece, offset)` for every piece of `text` that contains "://",
// left to right, until `visit` answers true.
template <typename Visit>
void forEachLinkPiece(QStringView text, Visit visit) {
    const auto endsPieceAt = [text](qsizetype i) { return endsPiece(text[i].unicode()); };
    qsizetype visitedUpTo = 0;
    for (qsizetype separator = findSeparator(text, 0); separator >= 0;
         separator = findSeparator(text, visitedUpTo)) {
        qsizetype start = separator;
        while (start > visitedUpTo && !endsPieceAt(start - 1)) --start;
        qsizetype end = separator + 3;
        while (end < text.size() && !endsPieceAt(end)) ++end;
        if (visit(text.sliced(start, end - start), start)) return;
        visitedUpTo = end;
    }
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
    if (source.contains(u'&')) source.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // One pass from the front, copying the text between wrappers, gives the
    // same result as replacing from the back and stays linear in the length.
    QString result;
    bool replaced = false;
    qsizetype copiedUpTo = 0;
    forEachLinkPiece(source, [&](QStringView piece, qsizetype offset) {
        QRegularExpressionMatchIterator matches = wrapperPattern().globalMatch(piece);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const std::optional<QString> target = removingPercentEncoding(match.capturedView(1));
            if (!target) continue;
            result.append(QStringView(source).mid(copiedUpTo, offset + match.capturedStart() - copiedUpTo));
            result.append(*target);
            copiedUpTo = offset + match.capturedEnd();
            replaced = true;
        }
        return false;
    });
    if (!replaced) return source;
    result.append(QStringView(source).mid(copiedUpTo));
    return result;
}

std::optional<QUrl> CalendarService::findLink(const std::optional<QUrl>& url, const QStringList& texts) {
    QStringList candidates;
    if (url) candidates << url->toString(QUrl::FullyEncoded);
    candidates << texts;
    for (const QString& candidate : candidates) {
        const QString text = unwrap(candidate);
        std::optional<QUrl> found;
        forEachLinkPiece(text, [&found](QStringView piece, qsizetype) {
            const QRegularExpressionMatch match = linkPattern().match(piece);
            if (!match.hasMatch()) return false;
            QStringView link = match.capturedView();
            while (!link.isEmpty() && isTrimmedFromLink(link.front())) link = link.sliced(1);
            while (!link.isEmpty() && isTrimmedFromLink(link.back())) link.chop(1);
            // The first match decides, whether or not it parses.
            if (const QUrl parsed(link.toString(), QUrl::StrictMode); parsed.isValid()) found = parsed;
            return true;
        });
        if (found) return found;
    }
    return std::nullopt;
}

std::optional<QUrl> CalendarService::findLink(const CalendarEvent& event) {
    return findLink(event.url, {event.location, event.notes});
}

} // namespace tandemo
