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
#include "platform/linux/xdg/JsonFilePreferences.h"
#include "platform/linux/xdg/XdgLoginItems.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtScheduler.h"
#include "ui/DesktopDialogs.h"
#include "ui/MenuBar.h"
#include "ui/TrayView.h"
#include "ui/WebAppMainWindow.h"
#include "ui/views/FloatingQuickWindow.h"
#include "ui/views/IslandViewSupport.h"
#include "ui/views/SetupWindow.h"
#include "ui/views/ViewModule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickView>

namespace tandemo {

namespace {

QString soundFolder() {
    // Installed beside the program's bin folder, as the build lays it out too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tandemo/sounds"));
}

// The main window as the delegate knows it from launch on: the window itself,
// and the web engine with it, is made when it is first shown.
class DeferredMainWindow final : public WebAppWindow {
public:
    DeferredMainWindow(std::function<WebAppMainWindow*()> make, std::function<WebAppMainWindow*()> made)
        : m_make(std::move(make)), m_made(std::move(made)) {}

    void showAndActivate() override {
        if (WebAppMainWindow* window = m_make()) window->showAndActivate();
    }
    // A window not made yet loads the start page when it shows.
    void reload() override {
        if (WebAppMainWindow* window = m_made()) window->reload();
    }
    bool isShown() const override {
        const WebAppMainWindow* window = m_made();
        return window && window->isShown();
    }

private:
    std::function<WebAppMainWindow*()> m_make;
    std::function<WebAppMainWindow*()> m_made;
};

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
            const HotkeyChoice choice = HotkeyChoice::current(preferences, terms);
            return keys::DictationKey{choice.keyCode(), choice.flagMask()};
        },
        preferences, QString(PreferenceKey::remoteDesktopRestoreToken)};
    Workspace& workspace = platform.workspace();
    KeySynth& keySynth = platform.keySynth();
    Accessibility& accessibility = platform.accessibility();
    Pasteboard& pasteboard = platform.pasteboard();
    KeyEvents& keyEvents = platform.keyEvents();
    eds::EdsCalendarStore calendarStore;
    xdg::XdgLoginItems loginItems{xdg::XdgPaths::baseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                                      QStringLiteral("/autostart"),
                                  appInfo.applicationId(), paths.executable(), QStringLiteral("Tandemo")};
    QNetworkAccessManager network;

    QuickPanelWindow pillWindow{PillController::panelSize, Clicks::passThrough};
    QuickIslandWindow islandWindow{QSize(420, 80), Clicks::received};
    // The floating panels' windows on an X11 desktop.
    x11::CompositingManager compositing;
    x11::FloatingPanel pillOnX11{pillWindow.view(), compositing};
    x11::FloatingPanel islandOnX11{islandWindow.view(), compositing};

    // The application.
    std::unique_ptr<QMenuBar> menuBar;
    // The main window's web profile, on the folder the engine gives it.
    webengine::ApplicationProfile webProfile{QStringLiteral("Tandemo")};
    // Made when the window is first shown, and the web engine's library loaded then.
    std::unique_ptr<WebAppMainWindow> mainWindow;
    std::function<void(bool visible)> mainWindowVisibilityChanged;
    std::unique_ptr<WebAppWindow> deferredMainWindow;
    std::unique_ptr<WebEngineLifetime> webEngine;
    std::unique_ptr<webengine::WebEngineCookieStore> cookies;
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

    explicit Parts(std::function<void()> quit) : application(std::move(quit)) {
        pillWindow.setOnOutlineChanged([this](const QRegion& outline) { pillOnX11.setOutline(outline); });
        islandWindow.setOnOutlineChanged([this](const QRegion& outline) { islandOnX11.setOutline(outline); });
        // Titles of their own, by which a desktop's window rules can single
        // them out where they are ordinary windows.
        pillWindow.view().setTitle(QStringLiteral("Tandemo Dictation"));
        islandWindow.view().setTitle(QStringLiteral("Tandemo Meeting"));
        // In a Wayland session the compositor places them; their clickable parts.
        pillWindow.setSurface(wayland::panelSurface(pillWindow.view(), QStringLiteral("capsule")));
        islandWindow.setSurface(wayland::panelSurface(islandWindow.view(), QStringLiteral("island")));
    }
};

TandemoApplication::TandemoApplication() : m_parts(std::make_unique<Parts>([this] { requestQuit(); })) {}

TandemoApplication::~TandemoApplication() = default;

void TandemoApplication::launch(std::optional<AppDelegate::OpenWindows> relaunchedWith) {
    Parts& p = *m_parts;
    QDir().mkpath(p.paths.logs());
    Log::setFile(p.paths.logs() + QStringLiteral("/Tandemo.log"));
    Log::write(QStringLiteral("app: launching %1 (%2)")
                   .arg(p.appInfo.shortVersion().value_or(QStringLiteral("dev")), p.appInfo.buildNumber().value_or("0")));
    for (const QString& line : p.platform.report()) Log::write(line);

    p.permissions = std::make_unique<Permissions>(Permissions::Ports{p.accessibility, p.microphone, p.workspace,
                                                                     p.application, p.appInfo, p.paths, p.scheduler});
    p.delegate = std::make_unique<AppDelegate>(AppDelegate::Ports{p.preferences, p.microphone, *p.permissions, p.alerts,
                                                                  p.presence, p.application, p.sessionEvents});
    p.delegate->finishLaunching(*this, relaunchedWith);
}

void TandemoApplication::installMainMenu() {
    // Drawn now, adopted by the main window's menu bar once the window exists.
    m_parts->menuBar.reset(renderMenuBar(
        MainMenu::build(), [this](MenuCommand command) { perform(command); },
        [this](MenuCommand command) {
            const Updater* updater = m_parts->updater.get();
            return MainMenu::isAvailable(command, updater && updater->canCheckForUpdates());
        },
        nullptr));
}

void TandemoApplication::perform(MenuCommand command) {
    Parts& p = *m_parts;
    // The commands come from the window's menu bar: the window exists.
    WebAppMainWindow* window = p.mainWindow.get();
    if (!window) return;
    using PageAction = WebAppMainWindow::PageAction;
    switch (command) {
    case MenuCommand::about:
        QMessageBox::about(window, QStringLiteral("About Tandemo"), QStringLiteral("Tandemo ") + p.updater->version());
        break;
    case MenuCommand::checkForUpdates: p.delegate->checkForUpdates(); break;
    case MenuCommand::showSetup: p.delegate->showSetup(); break;
    case MenuCommand::hide: window->close(); break;
    case MenuCommand::quit: requestQuit(); break;
    case MenuCommand::undo: window->trigger(PageAction::undo); break;
    case MenuCommand::redo: window->trigger(PageAction::redo); break;
    case MenuCommand::cut: window->trigger(PageAction::cut); break;
    case MenuCommand::copy: window->trigger(PageAction::copy); break;
    case MenuCommand::paste: window->trigger(PageAction::paste); break;
    case MenuCommand::selectAll: window->trigger(PageAction::selectAll); break;
    case MenuCommand::reloadWebApp: p.delegate->reloadWebApp(); break;
    case MenuCommand::toggleFullScreen: window->isFullScreen() ? window->showNormal() : window->showFullScreen(); break;
    case MenuCommand::minimize: window->showMinimized(); break;
    case MenuCommand::close: window->close(); break;
    case MenuCommand::showMainWindow: p.delegate->showMainWindow(); break;
    case MenuCommand::hideOthers:
    case MenuCommand::showAll: break; // no such notion on a Linux desktop
    }
}

WebAppWindow& TandemoApplication::createMainWindow(std::function<void(bool visible)> visibilityChanged) {
    Parts& p = *m_parts;
    p.mainWindowVisibilityChanged = std::move(visibilityChanged);
    // The window starts its engine when it shows; it lets go of it when it has
    // been closed a while with no download running.
    p.webEngine = std::make_unique<WebEngineLifetime>(p.preferences, p.scheduler, [&p] {
        if (p.mainWindow) p.mainWindow->releaseEngine();
    });
    const auto made = [&p]() -> WebAppMainWindow* { return p.mainWindow.get(); };
    const auto make = [&p, made]() -> WebAppMainWindow* {
        if (p.mainWindow) return made();
        p.mainWindow = loadWebAppMainWindow({p.preferences, p.paths, p.workspace, p.soundPlayer, p.webProfile,
                                             Config::userAgentSuffix(p.appInfo), *p.cookies});
        if (!p.mainWindow) return nullptr;
        WebAppMainWindow& window = *p.mainWindow;
        window.setMenuBar(p.menuBar.release());
        p.presence.setMainWindow(&window);
        WebEngineLifetime& lifetime = *p.webEngine;
        window.onVisibilityChange = [&p, &lifetime](bool visible) {
            visible ? lifetime.windowShown() : lifetime.windowClosed();
            p.mainWindowVisibilityChanged(visible);
        };
        connect(&window, &WebAppMainWindow::downloadStarted, &window, [&lifetime] { lifetime.downloadStarted(); });
        connect(&window, &WebAppMainWindow::downloadFinished, &window, [&lifetime] { lifetime.downloadFinished(); });
        return &window;
    };
    p.deferredMainWindow = std::make_unique<DeferredMainWindow>(make, made);
    return *p.deferredMainWindow;
}

SessionStore& TandemoApplication::createSession() {
    Parts& p = *m_parts;
    // The cookies the profile keeps on disk are known before any engine runs;
    // while one runs, its reports keep the mirror current.
    p.cookies = std::make_unique<webengine::WebEngineCookieStore>(p.webProfile.cookieDatabase());
    p.session = std::make_unique<SessionStore>(*p.cookies, p.preferences, p.clock, p.scheduler);
    return *p.session;
}

DictationController& TandemoApplication::createDictation(SessionStore& session) {
    Parts& p = *m_parts;
    p.sounds = std::make_unique<Sounds>(p.preferences, p.soundPlayer);
    p.dictationService = std::make_unique<DictationAPI>(p.network, p.preferences, p.appInfo);
    p.dictation = std::make_unique<DictationController>(
        session, *p.dictationService, *p.permissions, *p.sounds,
        DictationController::Ports{p.clock, p.scheduler, p.preferences, p.paths, p.terms, p.keyEvents, p.keySynth,
                                   p.pasteboard, p.accessibility, p.workspace, p.recorders, p.microphone,
                                   p.pillWindow, p.screens});
    p.pillWindow.load(viewSource("PillView"),
                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&p.dictation->pill().model())}});
    return *p.dictation;
}

MeetingController& TandemoApplication::createMeetings(SessionStore& session) {
    Parts& p = *m_parts;
    p.detector = std::make_unique<MeetingDetector>(
        MeetingDetector::Ports{p.audioProcesses, p.accessibility, p.workspace, p.appInfo, p.clock, p.scheduler});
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
    if (!p.delegate->shouldTerminate()) return Relaunch::keptRunning;
    const AppDelegate::OpenWindows open{p.mainWindow && p.mainWindow->isVisible(),
                                        p.setupWindow && p.setupWindow->view().isVisible()};
    // The new process starts once this one has ended, so it finds the single
    // instance free and claims it.
    const QStringList script{QStringLiteral("-c"), Permissions::relaunchScript(p.appInfo.processId()), executable};
    if (!p.application.launchDetached(QStringLiteral("/bin/sh"), script + CommandLine::relaunchArguments(open)))
        return Relaunch::failed;
    Log::write(QStringLiteral("app: restarting into the installed version"));
    emit relaunching();
    p.delegate->quit();
    return Relaunch::started;
}

StatusMenuController& TandemoApplication::createStatusMenu(DictationController& dictation, MeetingController& meetings,
                                                           Updater& updater) {
    Parts& p = *m_parts;
    p.statusMenu = std::make_unique<StatusMenuController>(
        dictation, meetings, *p.calendar, updater,
        StatusMenuController::Ports{p.preferences, p.paths, p.terms, *p.permissions, p.microphone, p.pasteboard,
                                    p.workspace, p.loginItems, p.alerts, p.clock, p.scheduler});
    p.statusMenu->onQuit = [this] { requestQuit(); };

    StatusMenuController& statusMenu = *p.statusMenu;
    p.tray = std::make_unique<TrayView>();
    p.tray->menuProvider = [&statusMenu] { return statusMenu.menu(); };
    p.tray->onAction = [&statusMenu](const StatusMenuAction& action) { statusMenu.perform(action); };
    TrayView& tray = *p.tray;
    connect(&statusMenu, &StatusMenuController::iconChanged, &tray, [&tray, &statusMenu] { tray.setIcon(statusMenu.icon()); });
    tray.setIcon(statusMenu.icon());
    if (!tray.isAvailable()) Log::write(QStringLiteral("status menu: unavailable (the desktop shows no tray)"));
    return statusMenu;
}

void TandemoApplication::presentSetupWindow() {
    Parts& p = *m_parts;
    if (!p.setup) {
        p.setup = std::make_unique<SetupWindowController>(SetupWindowController::Ports{
            *p.permissions, p.microphone, *p.calendar, p.preferences, p.terms, p.appInfo, p.paths, p.systemAudio,
            p.clock, p.scheduler, &p.platform.keyAccess()});
        p.setupWindow = std::make_unique<SetupWindow>(*p.setup);
    }
    p.setupWindow->present();
}

void TandemoApplication::reopen() {
    if (m_parts->delegate) m_parts->delegate->reopen();
}

void TandemoApplication::performKeyCommand(keys::KeyCommand command, std::optional<std::int64_t> issuedAt) {
    m_parts->platform.keyCommands().perform(command, issuedAt);
}

void TandemoApplication::requestQuit() {
    if (m_parts->delegate) m_parts->delegate->requestQuit();
    else m_parts->application.exit();
}

} // namespace tandemo
