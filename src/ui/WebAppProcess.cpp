#include "WebAppProcess.h"

#include "log/Log.h"
#include "platform/linux/webengine/WebEngineCookieStore.h"

#include <QUrl>

namespace tandemo {

WebAppProcess::WebAppProcess(std::function<Program()> program, webengine::WebEngineCookieStore& cookies,
                             QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_cookies(cookies),
      m_speaker([this](const QByteArray& line) { m_process.write(line); },
                [this] { return lastUserActionTime ? lastUserActionTime() : std::nullopt; }) {
    // What the engine prints goes where the application's own output goes;
    // standard output carries only what the process says.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_lines.received = [this](const QString& word, const QJsonObject& fields) { heard(word, fields); };
    m_lines.malformed = [](const QByteArray& line) {
        Log::write(QStringLiteral("web view: passed over a line it cannot read: %1").arg(QString::fromUtf8(line.left(80))));
    };
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_lines.feed(m_process.readAllStandardOutput()); });
    connect(&m_process, &QProcess::finished, this, &WebAppProcess::ended);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        Log::write(QStringLiteral("web view: cannot start %1 (%2)").arg(m_process.program(), m_process.errorString()));
        m_showWhenEnded = false;
        ended(-1, QProcess::CrashExit);
    });
}

WebAppProcess::~WebAppProcess() {
    // Those who hear about its end may be gone already.
    m_process.disconnect(this);
    quit();
}

void WebAppProcess::showAndActivate() {
    // A process asked to end may end before it hears this: then it starts again.
    if (m_releaseAsked) m_showWhenEnded = true;
    startAndShow();
    if (!std::exchange(m_shown, true)) emit visibilityChanged(true);
}

void WebAppProcess::startAndShow() {
    if (!isRunning()) start();
    say(WebAppWords::updatesCheckable, {{QLatin1String("value"), updatesCheckable && updatesCheckable()}});
    say(WebAppWords::show);
}

void WebAppProcess::prepare() {
    if (isRunning()) return;
    start();
    say(WebAppWords::prepare);
}

void WebAppProcess::reload() {
    if (isRunning()) say(WebAppWords::reload);
}

void WebAppProcess::release() {
    if (!isRunning() || m_shown || m_runningDownloads > 0) return;
    m_releaseAsked = true;
    say(WebAppWords::release);
}

void WebAppProcess::quit(int patience) {
    m_showWhenEnded = false;
    if (!isRunning()) return;
    say(WebAppWords::quit);
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(patience)) return;
    Log::write(QStringLiteral("web view: the window's process did not end in %1 ms; ending it").arg(patience));
    m_process.kill();
    m_process.waitForFinished(patience);
}

void WebAppProcess::start() {
    const Program program = m_program();
    m_releaseAsked = false;
    m_showWhenEnded = false;
    m_speaker.restart();
    m_lines.forgetPending();
    m_process.start(program.path, program.arguments);
    Log::write(QStringLiteral("web view: the window's process started"));
}

void WebAppProcess::say(const QString& word, QJsonObject fields) { m_speaker.say(word, std::move(fields)); }

void WebAppProcess::heard(const QString& word, const QJsonObject& fields) {
    namespace Words = WebAppWords;
    if (word == Words::visible) {
        const bool visible = fields.value(QLatin1String("value")).toBool();
        if (visible) m_releaseAsked = m_showWhenEnded = false;
        if (std::exchange(m_shown, visible) != visible) emit visibilityChanged(visible);
    } else if (word == Words::downloadStarted) {
        ++m_runningDownloads;
        emit downloadStarted();
    } else if (word == Words::downloadFinished) {
        if (m_runningDownloads == 0) return;
        --m_runningDownloads;
        emit downloadFinished();
    } else if (word == Words::cookieAdded || word == Words::cookieRemoved) {
        const auto cookie = cookieFromJson(fields.value(QLatin1String("cookie")).toObject());
        if (!cookie) {
            Log::write(QStringLiteral("web view: passed over a cookie it cannot read"));
            return;
        }
        word == Words::cookieAdded ? m_cookies.added(*cookie) : m_cookies.removed(*cookie);
    } else if (word == Words::command) {
        if (const auto command = menuCommandNamed(fields.value(QLatin1String("name")).toString()))
            emit commandChosen(*command);
    } else if (word == Words::openExternally) {
        const QUrl url(fields.value(QLatin1String("url")).toString());
        if (url.isValid()) emit openExternallyRequested(url);
    } else if (word == Words::downloadCompleted) {
        emit downloadCompleted();
    } else if (word == Words::userActionTime) {
        if (const auto time = userActionTimeIn(fields); time && adoptUserActionTime) adoptUserActionTime(*time);
    } else {
        Log::write(QStringLiteral("web view: passed over \"%1\"").arg(word));
    }
}

void WebAppProcess::ended(int exitCode, QProcess::ExitStatus status) {
    if (status == QProcess::CrashExit || exitCode != 0)
        Log::write(QStringLiteral("web view: the window's process ended unexpectedly (%1)")
                       .arg(status == QProcess::CrashExit ? QStringLiteral("crashed") : QString::number(exitCode)));
    else
        Log::write(QStringLiteral("web view: the window's process ended"));
    m_releaseAsked = false;
    // No engine holds the profile any more: the database on disk is the truth.
    m_cookies.reread();
    for (; m_runningDownloads > 0; --m_runningDownloads) emit downloadFinished();
    if (std::exchange(m_showWhenEnded, false)) {
        startAndShow(); // shown all along, as far as the application knows
        return;
    }
    if (std::exchange(m_shown, false)) emit visibilityChanged(false);
}

} // namespace tandemo
