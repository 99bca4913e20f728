/*
 * Frames the line protocol between the application and the window's process. WebAppLines buffers
 * incoming bytes, cuts them at newlines and parses each line as a JSON object naming its word in
 * "say". WebAppSpeaker writes words as lines, putting a userActionTime word first whenever that
 * time changed. The remaining functions convert cookies and menu commands to and from the forms
 * these lines carry. feed accepts any chunking, because a part-line waits in m_pending until its
 * newline arrives.
 */
#include "WebAppChannel.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include <array>
#include <utility>

namespace tandemo {

void WebAppLines::feed(const QByteArray& bytes) {
    m_pending += bytes;
    qsizetype start = 0;
    // Each pass takes the text from start up to the next newline and then moves start past it. For
    // example, with pending "a\nb" the line "a" is handled, start becomes 2, and no newline
    // follows, so "b" waits.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        const QByteArray line = m_pending.mid(start, end - start);
        start = end + 1;
        // std::exchange clears the flag as it reads it. The first line to end after an overlong
        // stretch is that stretch's tail, and it is dropped unreported.
        if (std::exchange(m_skippingLongLine, false)) continue; // the tail of a line already dropped
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        const QString word = document.object().value(QLatin1String("say")).toString();
        // A parse error, a non-object or a missing or empty "say" all go to malformed; an empty
        // line or "{}" goes there too.
        if (error.error != QJsonParseError::NoError || !document.isObject() || word.isEmpty()) {
            if (malformed) malformed(line);
            continue;
        }
        if (received) received(word, document.object());
    }
    // The consumed prefix is removed once, after the loop, rather than per line.
    m_pending.remove(0, start);
    // Only an unfinished line can remain here. Once it passes the limit, its first 80 bytes are
    // reported once and it is dropped until its newline arrives.
    if (m_pending.size() > maxLineLength) {
        if (!m_skippingLongLine && malformed) malformed(m_pending.left(80));
        m_pending.clear();
        m_skippingLongLine = true;
    }
}

void WebAppLines::forgetPending() {
    m_pending.clear();
    m_skippingLongLine = false;
}

// Because fields is taken by value, the caller's object is left unchanged. "say" overwrites any
// key of that name, and compact JSON escapes newlines, so the result is always a single line.
QByteArray WebAppLines::line(const QString& word, QJsonObject fields) {
    fields.insert(QLatin1String("say"), word);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
}

WebAppSpeaker::WebAppSpeaker(std::function<void(const QByteArray& line)> write,
                             std::function<std::optional<quint32>()> lastUserActionTime)
    : m_write(std::move(write)), m_lastUserActionTime(std::move(lastUserActionTime)) {}

void WebAppSpeaker::say(const QString& word, QJsonObject fields) {
    // An absent time is never sent and leaves the last told time unchanged.
    const std::optional<quint32> acted = m_lastUserActionTime ? m_lastUserActionTime() : std::nullopt;
    if (acted && acted != m_toldUserActionTime) {
        m_write(WebAppLines::line(WebAppWords::userActionTime, {{QLatin1String("value"), double(*acted)}}));
        m_toldUserActionTime = acted;
    }
    m_write(WebAppLines::line(word, std::move(fields)));
}

std::optional<quint32> userActionTimeIn(const QJsonObject& fields) {
    const double time = fields.value(QLatin1String("value")).toDouble();
    // Rejects zero, negatives, NaN (every comparison is false), values above 32 bits and
    // fractions. For example 12.5 truncates to 12, which differs from 12.5, so nullopt. A missing
    // "value" reads as 0 and is also rejected.
    if (!(time >= 1 && time <= 0xffffffffu) || time != double(quint32(time))) return std::nullopt;
    return quint32(time);
}

QJsonObject cookieToJson(const QNetworkCookie& cookie) {
    QJsonObject json{{QLatin1String("name"), QString::fromLatin1(cookie.name().toBase64())},
                     {QLatin1String("value"), QString::fromLatin1(cookie.value().toBase64())},
                     {QLatin1String("domain"), cookie.domain()},
                     {QLatin1String("path"), cookie.path()},
                     {QLatin1String("secure"), cookie.isSecure()},
                     {QLatin1String("httpOnly"), cookie.isHttpOnly()}};
    // A session cookie carries no "expires", so cookieFromJson gives it no expiry and it stays a
    // session cookie.
    if (!cookie.isSessionCookie())
        json.insert(QLatin1String("expires"), double(cookie.expirationDate().toMSecsSinceEpoch()));
    return json;
}

std::optional<QNetworkCookie> cookieFromJson(const QJsonObject& json) {
    // Strict base64: a non-string value or a decoding error gives nullopt.
    const auto bytes = [&](const char* key) -> std::optional<QByteArray> {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString()) return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return *decoded;
    };
    const std::optional<QByteArray> name = bytes("name");
    const std::optional<QByteArray> value = bytes("value");
    // A missing path, secure or httpOnly falls back to an empty string or false.
    if (!name || name->isEmpty() || !value || !json.value(QLatin1String("domain")).isString()) return std::nullopt;
    QNetworkCookie cookie(*name, *value);
    cookie.setDomain(json.value(QLatin1String("domain")).toString());
    cookie.setPath(json.value(QLatin1String("path")).toString());
    cookie.setSecure(json.value(QLatin1String("secure")).toBool());
    cookie.setHttpOnly(json.value(QLatin1String("httpOnly")).toBool());
    const QJsonValue expires = json.value(QLatin1String("expires"));
    if (expires.isDouble())
        cookie.setExpirationDate(QDateTime::fromMSecsSinceEpoch(qint64(expires.toDouble()), QTimeZone::utc()));
    return cookie;
}

namespace {

// Both lookups below scan this table in order, so a name and its command stay paired only here.
constexpr std::array<std::pair<MenuCommand, const char*>, 18> menuCommandNames{{
    {MenuCommand::about, "about"},
    {MenuCommand::checkForUpdates, "checkForUpdates"},
    {MenuCommand::showSetup, "showSetup"},
    {MenuCommand::hide, "hide"},
    {MenuCommand::hideOthers, "hideOthers"},
    {MenuCommand::showAll, "showAll"},
    {MenuCommand::quit, "quit"},
    {MenuCommand::undo, "undo"},
    {MenuCommand::redo, "redo"},
    {MenuCommand::cut, "cut"},
    {MenuCommand::copy, "copy"},
    {MenuCommand::paste, "paste"},
    {MenuCommand::selectAll, "selectAll"},
    {MenuCommand::reloadWebApp, "reloadWebApp"},
    {MenuCommand::toggleFullScreen, "toggleFullScreen"},
    {MenuCommand::minimize, "minimize"},
    {MenuCommand::close, "close"},
    {MenuCommand::showMainWindow, "showMainWindow"},
}};

} // namespace

QString menuCommandName(MenuCommand command) {
    for (const auto& [known, name] : menuCommandNames)
        if (known == command) return QString::fromLatin1(name);
    // A command without an entry yields an empty string.
    return {};
}

std::optional<MenuCommand> menuCommandNamed(const QString& name) {
    for (const auto& [command, known] : menuCommandNames)
        if (name == QLatin1String(known)) return command;
    // An unknown name yields nullopt.
    return std::nullopt;
}

} // namespace tandemo
