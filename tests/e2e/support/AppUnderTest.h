#pragma once

#include <QProcess>
#include <QTemporaryDir>

namespace tandemo::testing {

class DesktopSession;
class ServiceProcess;
class SwaySession;

// The real application, started on a private desktop against a given service,
// with a home and XDG folders of its own. Preferences can be set before start().
class AppUnderTest {
public:
    // On the X11 desktop of `desktop`.
    AppUnderTest(DesktopSession& desktop, const ServiceProcess& service);
    // On the Wayland desktop of `compositor`, with the session bus of `desktop`.
    AppUnderTest(DesktopSession& desktop, SwaySession& compositor, const ServiceProcess& service);
    ~AppUnderTest();

    void setPreference(const QString& key, const QVariant& value);
    // Starts the application built here, or `program` (an installed one).
    bool start(const QString& program = {});
    qint64 pid() const { return m_process.processId(); }
    QString logText() const;
    bool waitForLog(const QString& line, int milliseconds = 60000) const;
    // Runs `tandemo arguments…` as another launch would, in the application's
    // environment; its exit status (-1 when it did not end).
    int runLaunch(const QStringList& arguments);
    // Types `text` on the desktop's keyboard, as a US keyboard would.
    void type(const QString& text);
    // Signs in inside the web page: types `email` once the page has focused
    // its email field and waits until the page shows the account. False when
    // either never happened.
    bool signIn(const QString& email);
    QString home(const QString& path) const { return m_home.filePath(path); }
    QString homeFolder() const { return m_home.path(); }

private:
    QProcessEnvironment environment() const;

    DesktopSession& m_desktop;
    SwaySession* m_compositor = nullptr;
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace tandemo::testing
