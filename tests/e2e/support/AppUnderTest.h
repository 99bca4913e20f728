#pragma once

#include "AccessibleTree.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace tandemo::testing {

class DesktopSession;
class PulseAudioFixture;
class ServiceProcess;
class WaylandCompositor;

// The window rules the README gives sway users for the floating panels (the
// pill, the meeting island): they float above the windows and never take the
// focus from the one the user types into.
inline const QByteArray swayFloatingPanelRules =
    "no_focus [app_id=\"app.tandemo.Tandemo\" title=\"^Tandemo (Dictation|Meeting)$\"]\n"
    "for_window [app_id=\"app.tandemo.Tandemo\" title=\"^Tandemo (Dictation|Meeting)$\"] "
    "floating enable, sticky enable, border none\n";

// The real application, started on a private desktop against a given service,
// with a home and XDG folders of its own. Preferences can be set before start().
class AppUnderTest {
public:
    // On the X11 desktop of `desktop`.
    AppUnderTest(DesktopSession& desktop, const ServiceProcess& service);
    // On the Wayland desktop of `compositor`, with the session bus of `desktop`.
    AppUnderTest(DesktopSession& desktop, WaylandCompositor& compositor, const ServiceProcess& service);
    ~AppUnderTest();

    void setPreference(const QString& key, const QVariant& value);
    // Starts the application built here, or `program` (an installed one),
    // with `arguments`; again after it ended, on the same home.
    bool start(const QString& program = {}, const QStringList& arguments = {});
    qint64 pid() const { return m_process.processId(); }
    // Ends the application as a crash or a power cut would (SIGKILL), or as
    // the desktop does at logout (SIGTERM), and waits until it is gone. It can
    // be started again afterwards, with the same home.
    void kill();
    void terminate();
    // Sends the running application `signalNumber` (SIGTERM, as a session does).
    void sendSignal(int signalNumber);
    // Waits until the application has ended by itself (after Quit, say); false
    // when it still runs.
    bool waitForExit(int milliseconds = 20000);
    // How it ended: true for a normal exit with code 0.
    bool exitedCleanly() const;
    QString logText() const;
    bool waitForLog(const QString& line, int milliseconds = 60000) const;
    // How many lines of the log hold `text`.
    int countInLog(const QString& text) const;
    // Runs `tandemo arguments…` as another launch would, in the application's
    // environment; its exit status (-1 when it did not end).
    int runLaunch(const QStringList& arguments);
    // Types `text` on the desktop's keyboard, as a US keyboard would.
    void type(const QString& text);
    // Signs in inside the web page: types `email` once the page has focused
    // its email field and waits until the page shows the account. False when
    // either never happened.
    bool signIn(const QString& email);
    // Clicks with the mouse the first element on the application's screen
    // that `matches`, once it shows; false when none showed.
    bool click(const std::function<bool(const AccessibleElement&)>& matches,
               QDeadlineTimer deadline = QDeadlineTimer(30000));
    // Clicks the button called `name` (a push button on the accessibility bus).
    bool clickButton(const QString& name, QDeadlineTimer deadline = QDeadlineTimer(30000));
    QString home(const QString& path) const { return m_home.filePath(path); }
    QString homeFolder() const { return m_home.path(); }

    // How many lines of the log contain `text`.
    qsizetype logCount(const QString& text) const;

    // Closes the main window (titled "Tandemo") with its close button; false
    // when it was not on screen or stayed.
    bool closeMainWindow();
    // The processes the application started that do `role` (see roleOf):
    // "renderer", "zygote"…
    std::vector<pid_t> processesDoing(const QString& role) const;

    // Dictates as a user does, into a new GTK text field (zenity) in front:
    // holds Right Alt (the dictation key must be set so), speaks `speech`
    // through the virtual microphone once the application records, lets go.
    // Answers what the field holds once the application has pasted, or
    // nothing, with what went wrong in `failure`.
    std::optional<QString> dictateIntoNewField(PulseAudioFixture& sound, const QString& speech, QString* failure = nullptr);

private:
    QProcessEnvironment environment() const;

    DesktopSession& m_desktop;
    WaylandCompositor* m_compositor = nullptr;
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace tandemo::testing
