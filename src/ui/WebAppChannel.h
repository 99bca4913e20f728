#pragma once

#include "core/shell/MainMenu.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QString>

#include <functional>
#include <optional>

namespace tandemo {

// The words the application and the process that shows its main window say
// to each other through that process's standard input and output: one JSON
// object per line, naming what it is in "say". Both programs come from one
// build, but a package upgrade can start a newer window process under an
// older application: a word either side does not know is logged and passed over.
namespace WebAppWords {
// Either way, said before another word when it changed: the time of the
// user's last action in the sending process, so that a window the other one
// shows in answer may come to the front ("value": an X server time).
inline const QString userActionTime = QStringLiteral("userActionTime");
// The application to the window's process.
inline const QString show = QStringLiteral("show");
// Start the engine and load the page with the window hidden, so that a show soon after is quick.
inline const QString prepare = QStringLiteral("prepare");
inline const QString reload = QStringLiteral("reload");
inline const QString updatesCheckable = QStringLiteral("updatesCheckable"); // "value": bool
// Let go of the engine and end, once the window is hidden and no download runs.
inline const QString release = QStringLiteral("release");
// End now, the profile written out.
inline const QString quit = QStringLiteral("quit");
// The window's process to the application.
inline const QString visible = QStringLiteral("visible"); // "value": bool
inline const QString downloadStarted = QStringLiteral("downloadStarted");
inline const QString downloadFinished = QStringLiteral("downloadFinished");
inline const QString cookieAdded = QStringLiteral("cookieAdded");     // "cookie": see cookieToJson
inline const QString cookieRemoved = QStringLiteral("cookieRemoved"); // "cookie"
inline const QString command = QStringLiteral("command");             // "name": a menu command of the application
inline const QString openExternally = QStringLiteral("openExternally"); // "url"
inline const QString downloadCompleted = QStringLiteral("downloadCompleted");
} // namespace WebAppWords

// Cuts what arrives into lines and each line into a word and its fields.
class WebAppLines {
public:
    // Called for each whole, well-formed line; a line that is not a JSON
    // object with a "say" goes to `malformed`.
    std::function<void(const QString& word, const QJsonObject& fields)> received;
    std::function<void(const QByteArray& line)> malformed;

    void feed(const QByteArray& bytes);
    // Drops the start of a line not yet whole, as when the other side starts afresh.
    void forgetPending();

    // The line that says `word` with `fields`, newline included.
    static QByteArray line(const QString& word, QJsonObject fields = {});

    // A line longer than this is dropped: nothing either side says comes near it.
    static constexpr qsizetype maxLineLength = 1 << 20;

private:
    QByteArray m_pending;
    bool m_skippingLongLine = false;
};

// One side's voice: each word a line handed to `write`, preceded by the time
// of the user's last action here whenever that changed since it was last told.
class WebAppSpeaker {
public:
    WebAppSpeaker(std::function<void(const QByteArray& line)> write,
                  std::function<std::optional<quint32>()> lastUserActionTime);

    void say(const QString& word, QJsonObject fields = {});
    // The other side starts afresh and knows no time yet.
    void restart() { m_toldUserActionTime.reset(); }

private:
    std::function<void(const QByteArray& line)> m_write;
    std::function<std::optional<quint32>()> m_lastUserActionTime;
    std::optional<quint32> m_toldUserActionTime;
};

// The time a "userActionTime" word carries, when it is one.
std::optional<quint32> userActionTimeIn(const QJsonObject& fields);

// Cookies travel whole: name and value as base64 (they are bytes), the domain
// as the engine holds it (a leading dot or not tells a domain cookie from a
// host-only one), the expiry in UTC milliseconds when there is one.
QJsonObject cookieToJson(const QNetworkCookie& cookie);
std::optional<QNetworkCookie> cookieFromJson(const QJsonObject& json);

// Menu commands by name, for the "command" word.
QString menuCommandName(MenuCommand command);
std::optional<MenuCommand> menuCommandNamed(const QString& name);

} // namespace tandemo
