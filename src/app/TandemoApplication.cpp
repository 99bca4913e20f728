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
#include "log/Log.h"
#include "platform/linux/LinuxTerms.h"
#include "platform/linux/eds/EdsCalendarStore.h"
#include "platform/linux/package/PackageUpdates.h"
#include "platform/linux/pulse/CanberraSoundPlayer.h"
#include "platform/linux/pulse/PulseMicrophone.h"
#include "platform/linux/pulse/PulseProcessList.h"
#include "platform/linux/pulse/PulseRecorder.h"
#include "platform/linux/pulse/PulseSystemAudio.h"
#include "platform/linux/session/PlatformLoader.h"
#include "platform/linux/webengine/WebEngineCookieStore.h"
#include "platform/linux/x11/EveryDesktop.h"
#include "platform/linux/xdg/JsonFilePreferences.h"
#include "platform/linux/xdg/XdgLoginItems.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtScheduler.h"
#include "ui/DesktopDialogs.h"
#include "ui/MainWindow.h"
#include "ui/MenuBar.h"
#include "ui/TrayView.h"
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
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace tandemo {

namespace {

QString soundFolder() {
    // Installed beside the program's bin folder, as the build lays it out too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tandemo/sounds"));
}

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
    pulse::PulseRecorderFactory recorders;
    pulse::PulseMicrophone microphone;
    pulse::PulseProcessList audioProcesses;
    pulse::PulseSystemAudioFactory systemAudio;
    pulse::CanberraSoundPlayer soundPlayer{soundFolder()};
    // The desktop backends this session offers.
    session::PlatformLoader platform{session::probeSession(), session::overridesFromEnvironment(), [this] {
        const HotkeyChoice choice = HotkeyChoice::current(preferences);
        return keys::DictationKey{choice.keyCode(), choice.flagMask()};
    }};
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

    QuickPanelWindow pillWindow{QSize(360, 120)};
    QuickIslandWindow islandWindow{QSize(420, 80)};

    // The application.
    std::unique_ptr<QMenuBar> menuBar;
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<MainWindow> mainWindow;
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
        // The floating panels follow the user to every virtual desktop.
        pillWindow.setOnShown(x11::showOnEveryDesktop);
        islandWindow.setOnShown(x11::showOnEveryDesktop);
        // Titles of their own, by which a compositor's window rules keep them
        // from taking the focus (see the README's Wayland section).
        pillWindow.view().setTitle(QStringLiteral("Tandemo Dictation"));
        islandWindow.view().setTitle(QStringLiteral("Tandemo Meeting"));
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
    p.delegate = std::make_unique<AppDelegate>(
        AppDelegate::Ports{p.preferences, p.microphone, *p.permissions, p.alerts, p.presence});
    p.delegate->finishLaunching(*this, relaunchedWith);
}

void TandemoApplication::installMainMenu() {
    // Drawn now, adopted by the main window's menu bar once the window exists.
    m_parts->menuBar.reset(renderMenuBar(
        MainMenu::build(), [this](MenuCommand command) { perform(command); },
        [](MenuCommand command) { return command != MenuCommand::hideOthers && command != MenuCommand::showAll; },
        nullptr));
}

void TandemoApplication::perform(MenuCommand command) {
    Parts& p = *m_parts;
    MainWindow& window = *p.mainWindow;
    switch (command) {
    case MenuCommand::about:
        QMessageBox::about(&window, QStringLiteral("About Tandemo"), QStringLiteral("Tandemo ") + p.updater->version());
        break;
    case MenuCommand::checkForUpdates: p.delegate->checkForUpdates(); break;
    case MenuCommand::showSetup: p.delegate->showSetup(); break;
    case MenuCommand::hide: window.close(); break;
    case MenuCommand::quit: requestQuit(); break;
    case MenuCommand::undo: window.page().triggerAction(QWebEnginePage::Undo); break;
    case MenuCommand::redo: window.page().triggerAction(QWebEnginePage::Redo); break;
    case MenuCommand::cut: window.page().triggerAction(QWebEnginePage::Cut); break;
    case MenuCommand::copy: window.page().triggerAction(QWebEnginePage::Copy); break;
    case MenuCommand::paste: window.page().triggerAction(QWebEnginePage::Paste); break;
    case MenuCommand::selectAll: window.page().triggerAction(QWebEnginePage::SelectAll); break;
    case MenuCommand::reloadWebApp: p.delegate->reloadWebApp(); break;
    case MenuCommand::toggleFullScreen: window.isFullScreen() ? window.showNormal() : window.showFullScreen(); break;
    case MenuCommand::minimize: window.showMinimized(); break;
    case MenuCommand::close: window.close(); break;
    case MenuCommand::showMainWindow: p.delegate->showMainWindow(); break;
    case MenuCommand::hideOthers:
    case MenuCommand::showAll: break; // no such notion on a Linux desktop
    }
}

WebAppWindow& TandemoApplication::createMainWindow(std::function<void(bool visible)> visibilityChanged) {
    Parts& p = *m_parts;
    p.profile = std::make_unique<QWebEngineProfile>(QStringLiteral("Tandemo"));
    // The service sets its session cookie without an expiry; keep it across restarts.
    p.profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    p.profile->setHttpUserAgent(WebAppPolicy::userAgent(p.profile->httpUserAgent(), Config::userAgentSuffix(p.appInfo)));
    p.mainWindow = std::make_unique<MainWindow>(*p.profile, p.preferences, p.paths, p.workspace, p.soundPlayer);
    p.mainWindow->setMenuBar(p.menuBar.release());
    p.presence.setMainWindow(p.mainWindow.get());
    p.mainWindow->onVisibilityChange = std::move(visibilityChanged);
    return *p.mainWindow;
}

SessionStore& TandemoApplication::createSession() {
    Parts& p = *m_parts;
    p.cookies = std::make_unique<webengine::WebEngineCookieStore>(*p.profile);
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
    Log::flush();
    QCoreApplication::quit();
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
            p.clock, p.scheduler});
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
    if (!m_parts->delegate || m_parts->delegate->shouldTerminate()) {
        Log::flush();
        QCoreApplication::quit();
    }
}

} // namespace tandemo
