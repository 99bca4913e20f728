#pragma once

#include "WebAppChannel.h"
#include "core/shell/AppDelegate.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandemo {

namespace webengine {
class WebEngineCookieStore;
}

// The main window as the application sees it: it lives in a process of its
// own (tandemo-webapp) with the web engine, started when the window is first
// shown and ended when it has been released, so that nothing of the engine
// stays in memory while the window is closed. The process reports what
// the window and its engine do; the cookies it reports keep the application's
// mirror current while it runs, and the database is read again once it ended.
class WebAppProcess final : public QObject, public WebAppWindow {
    Q_OBJECT
public:
    struct Program {
        QString path;
        QStringList arguments;
    };

    // `program` is asked each time the process starts.
    WebAppProcess(std::function<Program()> program, webengine::WebEngineCookieStore& cookies,
                  QObject* parent = nullptr);
    // Ends the process the way quit() does, waiting for it, and says nothing more.
    ~WebAppProcess() override;

    // Whether the menu's "Check for Updates…" can be chosen; asked whenever the window shows.
    std::function<bool()> updatesCheckable;
    // The time of the user's last action in this process, and what takes the
    // process's word for it (see WebAppWords::userActionTime).
    std::function<std::optional<quint32>()> lastUserActionTime;
    std::function<void(quint32)> adoptUserActionTime;

    // Starts the process when none runs.
    void showAndActivate() override;
    // A process not started yet loads the start page when it shows.
    void reload() override;
    bool isShown() const override { return m_shown; }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Starts the process with the window hidden, its page loading, when none
    // runs (one that is ending is left to end: a show then starts it again).
    void prepare();
    // Asks the process to let go of the engine and end; it does so only while
    // the window is hidden and no download runs.
    void release();
    // Ends the process now, its profile written out: waits for it up to
    // `patience` milliseconds, then kills it.
    void quit(int patience = quitPatienceMs);

    static constexpr int quitPatienceMs = 15000;

signals:
    void visibilityChanged(bool visible);
    void downloadStarted();
    void downloadFinished();
    // A command of the application's own chosen in the window's menu.
    void commandChosen(MenuCommand command);
    void openExternallyRequested(const QUrl& url);
    void downloadCompleted();

private:
    void start();
    void startAndShow();
    void say(const QString& word, QJsonObject fields = {});
    void heard(const QString& word, const QJsonObject& fields);
    void ended(int exitCode, QProcess::ExitStatus status);

    std::function<Program()> m_program;
    webengine::WebEngineCookieStore& m_cookies;
    QProcess m_process;
    WebAppLines m_lines;
    WebAppSpeaker m_speaker;
    bool m_shown = false;
    int m_runningDownloads = 0;
    // Asked to show after asking the process to end: start it again once it has.
    bool m_showWhenEnded = false;
    bool m_releaseAsked = false;
};

} // namespace tandemo
