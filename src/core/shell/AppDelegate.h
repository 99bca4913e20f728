#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>

namespace tandemo {

class Alerts;
class AppPresence;
class Microphone;
class Permissions;
class Preferences;
class SessionStore;

// The window of the web application, as the launch sequence drives it.
class WebAppWindow {
public:
    virtual ~WebAppWindow() = default;
    virtual void showAndActivate() = 0;
    virtual void reload() = 0;
    virtual bool isShown() const = 0;
};

// The application delegate's decisions: when the setup assistant opens, what
// showing the main window means, whether a quit may go ahead. The composition
// root creates the controllers in launch order and hands them over.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Ports {
        Preferences& preferences;
        Microphone& microphone;
        Permissions& permissions;
        Alerts& alerts;
        AppPresence& presence;
    };

    explicit AppDelegate(Ports ports, QObject* parent = nullptr);

    // Launch step 2 and 3: the main window (its visibility decides the
    // presence policy) and the session store, whose every change is seen here.
    void attach(WebAppWindow& mainWindow, SessionStore& session);
    // Opens the setup assistant; created by the caller on first use.
    std::function<void()> presentSetupWindow;
    // Whether a meeting is recording now.
    std::function<bool()> isRecording;

    // The last launch step: shows the main window and offers setup when it was
    // never shown or a permission is missing.
    void finishLaunching();

    void showMainWindow();
    void reloadWebApp();
    void showSetup();
    // The main window reported that it shows (true) or closed (false).
    void mainWindowVisibilityChanged(bool visible);
    // The user opened the application again while it runs.
    void reopen();
    // Answers whether a quit may go ahead now.
    bool shouldTerminate();

    bool isAwaitingSignIn() const { return m_setupAwaitingSignIn; }

private:
    QCoro::Task<> decideSetup();
    QCoro::Task<> sessionChanged();
    void presentSetup();

    Ports m_ports;
    WebAppWindow* m_mainWindow = nullptr;
    SessionStore* m_session = nullptr;
    bool m_setupAwaitingSignIn = false;
};

} // namespace tandemo
