/*
 * Builds and wires the desktop application. Parts constructs the platform services in member
 * order. launch and the create methods then make each controller from ports into those services
 * and hand back references for the caller to pass on. Later controllers use earlier ones:
 * dictation and meetings take the session, and the status menu and setup window dereference the
 * calendar that createMeetings makes, so the calls depend on that order. Relaunching into an
 * upgraded package and the main window's separate web process are handled here too.
 */
#include "TandemoApplication.h"

#include "CommandLine.h"
#include "InstalledAppInfo.h"
#include "core/foundation/Config.h"
#include "core/dictation/DictationController.h"
#include "core/dictation/Sounds.h"
#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingDetector.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingPanel.h"
#include "core/permissions/Permissions.h"
#include "core/service/DictationAPI.h"
#include "core/service/MeetingUploader.h"
#include "core/service/SessionStore.h"
#include "core/setup/SetupWindowController.h"
#include "core/shell/AppDelegate.h"
#include "core/shell/MainMenu.h"
#include "core/shell/StatusMenuController.h"
#include "core/shell/Updater.h"
#include "core/shell/WebAppPolicy.h"
#include "core/shell/WebEngineLifetime.h"
#include "log/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxTerms.h"
#include "platform/linux/eds/EdsCalendarStore.h"
#include "platform/linux/package/PackageUpdates.h"
#include "platform/linux/pulse/CanberraSoundPlayer.h"
#include "platform/linux/pulse/PulseMicrophone.h"
#include "platform/linux/pulse/PulseProcessList.h"
#include "platform/linux/pulse/PulseRecorder.h"
#include "platform/linux/pulse/PulseSystemAudio.h"
#include "platform/linux/webengine/ApplicationProfile.h"
#include "platform/linux/session/PlatformLoader.h"
#include "platform/linux/session/LinuxSessionEvents.h"
#include "platform/linux/wayland/WaylandPanels.h"
#include "platform/linux/webengine/WebEngineCookieStore.h"
#include "platform/linux/x11/FloatingPanel.h"
#include "platform/linux/x11/UserActionTime.h"
#include "platform/linux/xdg/JsonFilePreferences.h"
#include "platform/linux/xdg/XdgLoginItems.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtScheduler.h"
#include "ui/DesktopDialogs.h"
#include "ui/TrayView.h"
#include "ui/WebAppProcess.h"
#include "ui/views/FloatingQuickWindow.h"
#include "ui/views/IslandViewSupport.h"
#include "ui/views/SetupWindow.h"
#include "ui/views/ViewModule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickView>

namespace tandemo {

namespace {

// The path is resolved from the running executable's folder, so the sounds are found wherever bin
// and share are installed together.
QString soundFolder() {
    // Installed beside the program's bin folder, as the build lays it out too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tandemo/sounds"));
}

// The floating panels' window titles, by which a desktop's window rules (or
// GNOME Shell's extension of ours) can single them out.
const QString pillTitle = QStringLiteral("Tandemo Dictation");
const QString islandTitle = QStringLiteral("Tandemo Meeting");

} // namespace

// Everything the application owns, in the order it is built; nothing is
// released before the process ends.
struct TandemoApplication::Parts {
    // The platform.
    InstalledAppInfo appInfo;
    xdg::XdgPaths paths;
    xdg::JsonFilePreferences preferences;
    QtClock clock;
    QtScheduler scheduler;
    LinuxTerms terms;
    QtScreens screens;
    QtApplication application;
    WidgetAlerts alerts;
    WidgetPresence presence;
    session::LinuxSessionEvents sessionEvents;
    pulse::PulseRecorderFactory recorders;
    pulse::PulseMicrophone microphone;
    pulse::PulseProcessList audioProcesses;
    pulse::PulseSystemAudioFactory systemAudio;
    pulse::CanberraSoundPlayer soundPlayer{soundFolder()};
    // The desktop backends this session offers.
    session::PlatformLoader platform{
        session::probeSession(preferences.boolValue(PreferenceKey::readKeyboardDevices)),
        session::overridesFromEnvironment(),
        [this] {
            // Evaluated whenever the loader calls it, so the key reflects the preferences at that
            // moment. It uses preferences and terms, which are declared, and therefore built,
            // before the loader.
            const HotkeyChoice choice = HotkeyChoice::current(preferences, terms);
            return keys::DictationKey{choice.keyCode(), choice.flagMask()};
        },
        preferences, QString(PreferenceKey::remoteDesktopRestoreToken)};
    // These references are declared after `platform`, so it is fully constructed when they are
    // bound.
    Workspace& workspace = platform.workspace();
    KeySynth& keySynth = platform.keySynth();
    Accessibility& accessibility = platform.accessibility();
    Pasteboard& pasteboard = platform.pasteboard();
    KeyEvents& keyEvents = platform.keyEvents();
    eds::EdsCalendarStore calendarStore;
    // Uses appInfo and paths, both declared above, so both already exist. The autostart entry goes
    // in the configuration base folder plus "/autostart".
    xdg::XdgLoginItems loginItems{xdg::XdgPaths::baseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                                      QStringLiteral("/autostart"),
                                  appInfo.applicationId(), paths.executable(), QStringLiteral("Tandemo")};
    QNetworkAccessManager network;

    // The pill lets clicks pass through while the island receives them; the island starts at 420
    // by 80.
    QuickPanelWindow pillWindow{PillController::panelSize, Clicks::passThrough};
    QuickIslandWindow islandWindow{QSize(420, 80), Clicks::received};
    // The floating panels' windows on an X11 desktop, once made.
    x11::CompositingManager compositing;
    // Left empty until the setOnMade callbacks in the constructor fill them when each panel's
    // window is first made.
    std::unique_ptr<x11::FloatingPanel> pillOnX11;
    std::unique_ptr<x11::FloatingPanel> islandOnX11;

    // The application.
    // The main window's web profile, on the folder the engine gives it, and
    // its cookies, known before any engine runs.
    webengine::ApplicationProfile webProfile{QStringLiteral("Tandemo")};
    // Declared after webProfile because it is built from that profile's cookie database.
    webengine::WebEngineCookieStore cookies{webProfile.cookieDatabase()};
    // The main window, in a process of its own started when it first shows.
    WebAppProcess mainWindow{[this] { return mainWindowProgram(); }, cookies};
    // These stay empty until launch or the matching create call fills them. Code that can run
    // earlier checks them first: requestQuit, reopen, the tray's menu callbacks and
    // updatesCheckable.
    std::unique_ptr<WebEngineLifetime> webEngine;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<Sounds> sounds;
    std::unique_ptr<DictationAPI> dictationService;
    std::unique_ptr<DictationController> dictation;
    std::unique_ptr<MeetingDetector> detector;
    std::unique_ptr<CalendarService> calendar;
    std::unique_ptr<MeetingPanelController> panel;
    std::unique_ptr<MeetingUploader> uploader;
    std::unique_ptr<MeetingController> meetings;
    std::unique_ptr<package::PackageUpdates> updates;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<StatusMenuController> statusMenu;
    std::unique_ptr<TrayView> tray;
    std::unique_ptr<IslandViewSupport> islandSupport;
    std::unique_ptr<AppDelegate> delegate;
    // Created on its first presentation, then reused.
    std::unique_ptr<SetupWindowController> setup;
    std::unique_ptr<SetupWindow> setupWindow;

    // Computed when called, so the base URL comes from the current preferences. The tandemo-webapp
    // program is looked for in this program's own folder.
    WebAppProcess::Program mainWindowProgram() const {
        return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tandemo-webapp")),
                {QStringLiteral("--base-url"), Config::baseURL(preferences).toString(),
                 QStringLiteral("--user-agent-suffix"), Config::userAgentSuffix(appInfo),
                 QStringLiteral("--version"), Updater::versionOf(appInfo)}};
    }

    // `quit` is handed to the application wrapper, and TandemoApplication's constructor passes a
    // call to requestQuit.
    explicit Parts(std::function<void()> quit) : application(std::move(quit)) {
        // The panels' windows are made at their first show: Qt Quick brings up
        // OpenGL with its first window. Titles of their own, by which a
        // desktop's window rules can single them out where they are ordinary
        // windows (in GNOME the shell extension keeps the focus from them); in
        // a Wayland session the compositor places them and takes clicks on
        // their clickable parts.
        platform.keepPanelsUnfocused({pillTitle, islandTitle});
        pillWindow.setOnMade([this](FloatingQuickView& made) {
            made.view().setTitle(pillTitle);
            // The X11 panel is created before the outline callback is installed, so that callback
            // never meets an empty pillOnX11; the same order holds for the island below.
            pillOnX11 = std::make_unique<x11::FloatingPanel>(made.view(), compositing);
            made.setOnOutlineChanged([this](const QRegion& outline) { pillOnX11->setOutline(outline); });
            made.setSurface(wayland::panelSurface(made.view(), QStringLiteral("capsule")));
        });
        islandWindow.setOnMade([this](FloatingQuickView& made) {
            made.view().setTitle(islandTitle);
            islandOnX11 = std::make_unique<x11::FloatingPanel>(made.view(), compositing);
            made.setOnOutlineChanged([this](const QRegion& outline) { islandOnX11->setOutline(outline); });
            made.setSurface(wayland::panelSurface(made.view(), QStringLiteral("island")));
        });
    }
};

// Parts is built in the initializer, so every platform member exists before any method runs. The
// quit callback captures `this`, and Parts is destroyed together with this object.
TandemoApplication::TandemoApplication() : m_parts(std::make_unique<Parts>([this] { requestQuit(); })) {}

// Defined here, where Parts is a complete type, as destroying it through the unique_ptr requires.
TandemoApplication::~TandemoApplication() = default;

void TandemoApplication::launch(std::optional<AppDelegate::OpenWindows> relaunchedWith) {
    Parts& p = *m_parts;
    // The log folder is made before the file is opened. With no version information, the first
    // line reads "app: launching dev (0)", followed by the platform's report.
    QDir().mkpath(p.paths.logs());
    Log::setFile(p.paths.logs() + QStringLiteral("/Tandemo.log"));
    Log::write(QStringLiteral("app: launching %1 (%2)")
                   .arg(p.appInfo.shortVersion().value_or(QStringLiteral("dev")), p.appInfo.buildNumber().value_or("0")));
    for (const QString& line : p.platform.report()) Log::write(line);

    // Permissions must exist before the AppDelegate, whose ports refer to it. createDictation and
    // presentSetupWindow dereference it too, so launch must run before them. finishLaunching
    // receives this object once both are in place.
    p.permissions = std::make_unique<Permissions>(Permissions::Ports{p.accessibility, p.microphone, p.workspace,
                                                                     p.application, p.appInfo, p.paths, p.scheduler});
    p.delegate = std::make_unique<AppDelegate>(AppDelegate::Ports{p.preferences, p.microphone, *p.permissions, p.alerts,
                                                                  p.presence, p.application, p.sessionEvents});
    p.delegate->finishLaunching(*this, relaunchedWith);
}

void TandemoApplication::installMainMenu() {
    // The window's process draws the menu bar and carries out the window's
    // own commands; the application's come here.
    Parts& p = *m_parts;
    // Checks updater at every call, so the item reports false until createUpdater has run.
    p.mainWindow.updatesCheckable = [&p] { return p.updater && p.updater->canCheckForUpdates(); };
    p.mainWindow.lastUserActionTime = x11::lastUserActionTime;
    p.mainWindow.adoptUserActionTime = x11::adoptUserActionTime;
    connect(&p.mainWindow, &WebAppProcess::commandChosen, this, &TandemoApplication::perform);
}

// The delegate is dereferenced without a check, so commands must only arrive after launch. The
// window's own commands fall to default and are ignored here.
void TandemoApplication::perform(MenuCommand command) {
    AppDelegate& delegate = *m_parts->delegate;
    switch (command) {
    case MenuCommand::checkForUpdates: delegate.checkForUpdates(); break;
    case MenuCommand::showSetup: delegate.showSetup(); break;
    case MenuCommand::quit: requestQuit(); break;
    case MenuCommand::reloadWebApp: delegate.reloadWebApp(); break;
    case MenuCommand::showMainWindow: delegate.showMainWindow(); break;
    default: break; // the window's own, carried out in its process
    }
}

// The lifetime object starts and stops the window's process through prepare() and release(). Each
// window signal is forwarded to it so it can judge when the process may end.
WebAppWindow& TandemoApplication::createMainWindow(std::function<void(bool visible)> visibilityChanged) {
    Parts& p = *m_parts;
    WebAppProcess& window = p.mainWindow;
    // The window's process starts when it shows, or ahead of it when the
    // status menu opens; it ends when the window has been closed a while with
    // no download running, or when the menu closed without opening it.
    p.webEngine = std::make_unique<WebEngineLifetime>(
        p.preferences, p.scheduler,
        WebEngineLifetime::Engine{[&window] { window.prepare(); }, [&window] { window.release(); }});
    WebEngineLifetime& lifetime = *p.webEngine;
    connect(&window, &WebAppProcess::visibilityChanged, this,
            [&lifetime, visibilityChanged = std::move(visibilityChanged)](bool visible) {
                // The lifetime is told first, then the caller's callback.
                visible ? lifetime.windowShown() : lifetime.windowClosed();
                visibilityChanged(visible);
            });
    connect(&window, &WebAppProcess::downloadStarted, this, [&lifetime] { lifetime.downloadStarted(); });
    connect(&window, &WebAppProcess::downloadFinished, this, [&lifetime] { lifetime.downloadFinished(); });
    // Links the page asks to open outside the window go to the desktop through Workspace.
    connect(&window, &WebAppProcess::openExternallyRequested, this, [&p](const QUrl& url) { p.workspace.openURL(url); });
    connect(&window, &WebAppProcess::downloadCompleted, this,
            [&p] { p.soundPlayer.playSystemSound(QStringLiteral("complete")); });
    return window;
}

SessionStore& TandemoApplication::createSession() {
    Parts& p = *m_parts;
    // While the window's process runs, what it reports keeps the cookies current.
    p.session = std::make_unique<SessionStore>(p.cookies, p.preferences, p.clock, p.scheduler);
    return *p.session;
}

DictationController& TandemoApplication::createDictation(SessionStore& session) {
    Parts& p = *m_parts;
    // Permissions is dereferenced below, so launch must have run first.
    p.sounds = std::make_unique<Sounds>(p.preferences, p.soundPlayer);
    p.dictationService = std::make_unique<DictationAPI>(p.network, p.preferences, p.appInfo);
    p.dictation = std::make_unique<DictationController>(
        session, *p.dictationService, *p.permissions, *p.sounds,
        DictationController::Ports{p.clock, p.scheduler, p.preferences, p.paths, p.terms, p.keyEvents, p.keySynth,
                                   p.pasteboard, p.accessibility, p.workspace, p.recorders, p.microphone,
                                   p.pillWindow, p.screens});
    // The view is loaded only after the controller exists, because its model property points into
    // the controller's pill. Neither is released before the process ends, so the pointer stays
    // valid.
    p.pillWindow.load(viewSource("PillView"),
                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&p.dictation->pill().model())}});
    return *p.dictation;
}

MeetingController& TandemoApplication::createMeetings(SessionStore& session) {
    Parts& p = *m_parts;
    // Built in dependency order: detector, calendar and panel first, then the island's model and
    // support before its view is loaded, and the controller, which takes all of them, last.
    p.detector = std::make_unique<MeetingDetector>(
        MeetingDetector::Ports{p.audioProcesses, p.accessibility, p.workspace, p.appInfo, p.clock, p.scheduler});
    // createStatusMenu and presentSetupWindow later dereference this calendar, so createMeetings
    // must come before them.
    p.calendar = std::make_unique<CalendarService>(CalendarService::Ports{p.calendarStore, p.workspace, p.clock, p.scheduler});
    p.panel = std::make_unique<MeetingPanelController>(
        MeetingPanelController::Ports{p.islandWindow, p.screens, p.clock, p.scheduler});
    p.islandSupport = std::make_unique<IslandViewSupport>(p.clock);
    p.islandWindow.load(viewSource("MeetingIslandView"),
                        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&p.panel->model())},
                         {QStringLiteral("support"), QVariant::fromValue<QObject*>(p.islandSupport.get())}});
    p.uploader = std::make_unique<MeetingUploader>(p.network, p.preferences, p.appInfo, p.paths, p.scheduler);
    p.meetings = std::make_unique<MeetingController>(MeetingController::Ports{
        session, *p.detector, *p.calendar, *p.panel, p.microphone, p.recorders, p.systemAudio, *p.uploader,
        p.workspace, p.preferences, p.paths, p.appInfo, p.clock, p.scheduler});
    return *p.meetings;
}

Updater& TandemoApplication::createUpdater(std::function<bool()> isBusy) {
    Parts& p = *m_parts;
    // Taken now: once a package upgrade replaced the program, the running
    // process no longer finds its own path.
    const QString executable = p.paths.executable();
    // The relaunch callback captures the path taken above, so a relaunch can still name the
    // program after its file was replaced.
    p.updates = std::make_unique<package::PackageUpdates>(
        package::PackageUpdates::Options{.versionFile = package::InstalledVersion::fileBeside(executable),
                                         .folders = {QFileInfo(executable).absolutePath()},
                                         .running = p.appInfo.installedVersion(),
                                         .componentId = p.appInfo.applicationId()},
        p.scheduler, [this, executable] { return relaunch(executable); });
    p.updater = std::make_unique<Updater>(*p.updates, p.appInfo, std::move(isBusy));
    return *p.updater;
}

package::PackageUpdates::Relaunch TandemoApplication::relaunch(const QString& executable) {
    using Relaunch = package::PackageUpdates::Relaunch;
    Parts& p = *m_parts;
    // If the delegate does not agree to terminate now, nothing is started and the caller learns
    // the application kept running.
    if (!p.delegate->shouldTerminate()) return Relaunch::keptRunning;
    // Records the windows open now so the new process reopens them. Example: main window shown and
    // no setup window gives "--reopen=main".
    const AppDelegate::OpenWindows open{p.mainWindow.isShown(),
                                        p.setupWindow && p.setupWindow->view().isVisible()};
    // The new process starts once this one has ended, so it finds the single
    // instance free and claims it.
    const QStringList script{QStringLiteral("-c"), Permissions::relaunchScript(p.appInfo.processId()), executable};
    // With sh -c, the executable becomes the script's $0 and the --reopen argument its $1. If the
    // launch fails, the application keeps running and the failure is returned.
    if (!p.application.launchDetached(QStringLiteral("/bin/sh"), script + CommandLine::relaunchArguments(open)))
        return Relaunch::failed;
    Log::write(QStringLiteral("app: restarting into the installed version"));
    // Listeners hear relaunching before the delegate is told to quit.
    emit relaunching();
    p.delegate->quit();
    return Relaunch::started;
}

StatusMenuController& TandemoApplication::createStatusMenu(DictationController& dictation, MeetingController& meetings,
                                                           Updater& updater) {
    Parts& p = *m_parts;
    // Takes the calendar made by createMeetings, so it must be called after that.
    p.statusMenu = std::make_unique<StatusMenuController>(
        dictation, meetings, *p.calendar, updater,
        StatusMenuController::Ports{p.preferences, p.paths, p.terms, *p.permissions, p.microphone, p.pasteboard,
                                    p.workspace, p.loginItems, p.alerts, p.clock, p.scheduler});
    p.statusMenu->onQuit = [this] { requestQuit(); };

    StatusMenuController& statusMenu = *p.statusMenu;
    p.tray = std::make_unique<TrayView>();
    // The tray gets the menu from the controller through this callback instead of keeping its own
    // copy.
    p.tray->menuProvider = [&statusMenu] { return statusMenu.menu(); };
    p.tray->onAction = [&statusMenu](const StatusMenuAction& action) { statusMenu.perform(action); };
    // Opening the menu lets the lifetime start the window's process ahead of need, and closing it
    // lets the lifetime stop it again. Both callbacks do nothing before createMainWindow has made
    // webEngine.
    p.tray->onMenuOpening = [&p] {
        if (p.webEngine) p.webEngine->windowMayBeWanted();
    };
    p.tray->onMenuClosed = [&p] {
        if (p.webEngine) p.webEngine->windowNotWanted();
    };
    TrayView& tray = *p.tray;
    connect(&statusMenu, &StatusMenuController::iconChanged, &tray, [&tray, &statusMenu] { tray.setIcon(statusMenu.icon()); });
    // Set once here as well, because iconChanged covers only later changes.
    tray.setIcon(statusMenu.icon());
    if (!tray.isAvailable()) Log::write(QStringLiteral("status menu: unavailable (the desktop shows no tray)"));
    return statusMenu;
}

void TandemoApplication::presentSetupWindow() {
    Parts& p = *m_parts;
    // Built on the first call and kept; later calls present the same window again.
    if (!p.setup) {
        p.setup = std::make_unique<SetupWindowController>(SetupWindowController::Ports{
            *p.permissions, p.microphone, *p.calendar, p.preferences, p.terms, p.appInfo, p.paths, p.systemAudio,
            p.clock, p.scheduler, &p.platform.keyAccess()});
        p.setupWindow = std::make_unique<SetupWindow>(*p.setup);
    }
    p.setupWindow->present();
}

// Does nothing until launch has made the delegate.
void TandemoApplication::reopen() {
    if (m_parts->delegate) m_parts->delegate->reopen();
}

void TandemoApplication::performKeyCommand(keys::KeyCommand command, std::optional<std::int64_t> issuedAt) {
    m_parts->platform.keyCommands().perform(command, issuedAt);
}

// Before the delegate exists the application exits directly; after that the delegate decides how
// to quit.
void TandemoApplication::requestQuit() {
    if (m_parts->delegate) m_parts->delegate->requestQuit();
    else m_parts->application.exit();
}

} // namespace tandemo
