#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tandemo {

class Alerts;
class AppPresence;
class Application;
class DictationController;
class MeetingController;
class Microphone;
class Permissions;
class Preferences;
class SessionEnd;
class SessionEvents;
class SessionStore;
class StatusMenuController;
class Updater;

// The window of the web application, as the launch sequence drives it.
class WebAppWindow {
public:
    virtual ~WebAppWindow() = default;
    virtual void showAndActivate() = 0;
    virtual void reload() = 0;
    virtual bool isShown() const = 0;
};

// What a platform builds for the launch sequence, asked for in launch order.
// The builder keeps what it creates for the life of the process; the delegate
// wires the pieces together.
class AppBuilder {
public:
    virtual ~AppBuilder() = default;
    virtual void installMainMenu() = 0;
    // The window reports every change of its visibility to `visibilityChanged`.
    virtual WebAppWindow& createMainWindow(std::function<void(bool visible)> visibilityChanged) = 0;
    // The session store on the main window's cookies.
    virtual SessionStore& createSession() = 0;
    virtual DictationController& createDictation(SessionStore& session) = 0;
    virtual MeetingController& createMeetings(SessionStore& session) = 0;
    // `isBusy` answers whether a meeting or a dictation take is under way now.
    virtual Updater& createUpdater(std::function<bool()> isBusy) = 0;
    virtual StatusMenuController& createStatusMenu(DictationController& dictation, MeetingController& meetings,
                                                   Updater& updater) = 0;
    // Brings the setup assistant to the front, creating it on first use.
    virtual void presentSetupWindow() = 0;
};

// The application delegate: builds and wires the controllers in launch order,
// decides when the setup assistant opens, keeps the presence in step with the
// main window, guards quitting while a meeting records and ends the
// application in order.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Ports {
        Preferences& preferences;
        Microphone& microphone;
        Permissions& permissions;
        Alerts& alerts;
        AppPresence& presence;
        Application& application;
        SessionEvents& sessionEvents;
    };

    // The windows that were open when the application relaunched itself.
    struct OpenWindows {
        bool mainWindow = false;
        bool setup = false;
    };

    explicit AppDelegate(Ports ports, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: everything is built through `builder`, the
    // controllers start, the main window shows and setup is offered when it
    // was never shown or a permission is missing. A relaunch instead reopens
    // just the windows that were open before it.
    void finishLaunching(AppBuilder& builder, std::optional<OpenWindows> relaunchedWith = std::nullopt);

    void showMainWindow();
    void reloadWebApp();
    void checkForUpdates();
    void showSetup();
    // The user opened the application again while it runs.
    void reopen();
    // Answers whether a quit may go ahead now: only the user's explicit
    // "Quit" lets it go while a meeting records.
    bool shouldTerminate();
    // The quit of every quit command: once it may go ahead, quit().
    void requestQuit();
    // Ends the application as the user's quit does, without asking again:
    // everything is put away first.
    void quit();

    bool isAwaitingSignIn() const { return m_setupAwaitingSignIn; }

private:
    void mainWindowVisibilityChanged(bool visible);
    QCoro::Task<> decideSetup();
    QCoro::Task<> sessionChanged();
    void presentSetup();
    // `action` on this delegate, for callbacks that may outlive it.
    std::function<void()> weakly(void (AppDelegate::*action)());

    Ports m_ports;
    AppBuilder* m_builder = nullptr;
    WebAppWindow* m_mainWindow = nullptr;
    SessionStore* m_session = nullptr;
    QPointer<MeetingController> m_meetings;
    QPointer<Updater> m_updater;
    std::unique_ptr<SessionEnd> m_sessionEnd;
    bool m_setupAwaitingSignIn = false;
};

} // namespace tandemo
