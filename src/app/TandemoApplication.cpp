#include "TandemoApplication.h"

#include "BuildAppInfo.h"
#include "core/DictationAPI.h"
#include "core/DictationController.h"
#include "core/Log.h"
#include "core/Permissions.h"
#include "core/SessionStore.h"
#include "core/Sounds.h"
#include "core/meetings/CalendarService.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingDetector.h"
#include "core/meetings/MeetingPanel.h"
#include "core/meetings/MeetingUploader.h"
#include "core/shell/AppDelegate.h"
#include "core/shell/MainMenu.h"
#include "core/shell/StatusMenuController.h"
#include "core/shell/Updater.h"
#include "core/shell/WebAppPolicy.h"
#include "core/setup/SetupWindowController.h"
#include "platform/linux/LinuxTerms.h"
#include "platform/linux/NoUpdateFramework.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/clipboard/QtPasteboard.h"
#include "platform/linux/eds/EdsCalendarStore.h"
#include "platform/linux/pulse/CanberraSoundPlayer.h"
#include "platform/linux/pulse/PulseMicrophone.h"
#include "platform/linux/pulse/PulseProcessList.h"
#include "platform/linux/pulse/PulseRecorder.h"
#include "platform/linux/pulse/PulseSystemAudio.h"
#include "platform/linux/webengine/WebEngineCookieStore.h"
#include "platform/linux/x11/X11KeyEvents.h"
#include "platform/linux/x11/X11KeySynth.h"
#include "platform/linux/x11/X11Workspace.h"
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

#include <QApplication>
#include <QDir>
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
    BuildAppInfo appInfo;
    xdg::XdgPaths paths;
    xdg::JsonFilePreferences preferences;
    QtClock clock;
    QtScheduler scheduler;
    LinuxTerms terms;
    NoUpdateFramework updates;
    QtScreens screens;
    QtApplication application;
    WidgetAlerts alerts;
    WidgetPresence presence;
    pulse::PulseRecorderFactory recorders;
    pulse::PulseMicrophone microphone;
    pulse::PulseProcessList audioProcesses;
    pulse::PulseSystemAudioFactory systemAudio;
    pulse::CanberraSoundPlayer soundPlayer{soundFolder()};
    x11::X11Workspace workspace;
    x11::X11KeySynth keySynth;
    atspi::AtspiAccessibility accessibility;
    clipboard::QtPasteboard pasteboard;
    eds::EdsCalendarStore calendarStore;
    xdg::XdgLoginItems loginItems{xdg::XdgPaths::baseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                                      QStringLiteral("/autostart"),
                                  appInfo.applicationId(), paths.executable(), QStringLiteral("Tandemo")};
    QNetworkAccessManager network;

    std::unique_ptr<x11::X11KeyEvents> keyEvents;
    QuickPanelWindow pillWindow{QSize(360, 120)};
    QuickIslandWindow islandWindow{QSize(420, 80)};

    // The application.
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
    std::unique_ptr<Updater> updater;
    std::unique_ptr<StatusMenuController> statusMenu;
    std::unique_ptr<TrayView> tray;
    std::unique_ptr<IslandViewSupport> islandSupport;
    std::unique_ptr<AppDelegate> delegate;
    // Created on its first presentation, then reused.
    std::unique_ptr<SetupWindowController> setup;
    std::unique_ptr<SetupWindow> setupWindow;

    explicit Parts(std::function<void()> quit) : application(std::move(quit)) {}
};

TandemoApplication::TandemoApplication() : m_parts(std::make_unique<Parts>([this] { requestQuit(); })) {}

TandemoApplication::~TandemoApplication() = default;

void TandemoApplication::launch() {
    Parts& p = *m_parts;
    QDir().mkpath(p.paths.logs());
    Log::setFile(p.paths.logs() + QStringLiteral("/Tandemo.log"));
    Log::write(QStringLiteral("app: launching %1 (%2)")
                   .arg(p.appInfo.shortVersion().value_or(QStringLiteral("dev")), p.appInfo.buildNumber().value_or("0")));

    p.permissions = std::make_unique<Permissions>(Permissions::Ports{p.accessibility, p.microphone, p.workspace,
                                                                     p.application, p.appInfo, p.paths, p.scheduler});
    p.delegate = std::make_unique<AppDelegate>(
        AppDelegate::Ports{p.preferences, p.microphone, *p.permissions, p.alerts, p.presence});
    AppDelegate& delegate = *p.delegate;

    // 2. The main window, whose visibility decides the presence.
    p.profile = std::make_unique<QWebEngineProfile>(QStringLiteral("Tandemo"));
    // The service sets its session cookie without an expiry; keep it across restarts.
    p.profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    p.profile->setHttpUserAgent(WebAppPolicy::userAgent(p.profile->httpUserAgent(), Config::userAgentSuffix(p.appInfo)));
    p.mainWindow = std::make_unique<MainWindow>(*p.profile, p.preferences, p.paths, p.workspace, p.soundPlayer);
    p.presence.setMainWindow(p.mainWindow.get());
    p.mainWindow->onVisibilityChange = [&delegate](bool visible) { delegate.mainWindowVisibilityChanged(visible); };
    // 1. The main menu, drawn into the main window's menu bar.
    p.mainWindow->setMenuBar(renderMenuBar(
        MainMenu::build(),
        [this](MenuCommand command) {
            Parts& parts = *m_parts;
            switch (command) {
            case MenuCommand::about:
                QMessageBox::about(parts.mainWindow.get(), QStringLiteral("About Tandemo"),
                                   QStringLiteral("Tandemo ") + parts.updater->version());
                break;
            case MenuCommand::checkForUpdates: parts.updater->checkForUpdates(); break;
            case MenuCommand::showSetup: parts.delegate->showSetup(); break;
            case MenuCommand::hide: parts.mainWindow->close(); break;
            case MenuCommand::quit: requestQuit(); break;
            case MenuCommand::undo: parts.mainWindow->page().triggerAction(QWebEnginePage::Undo); break;
            case MenuCommand::redo: parts.mainWindow->page().triggerAction(QWebEnginePage::Redo); break;
            case MenuCommand::cut: parts.mainWindow->page().triggerAction(QWebEnginePage::Cut); break;
            case MenuCommand::copy: parts.mainWindow->page().triggerAction(QWebEnginePage::Copy); break;
            case MenuCommand::paste: parts.mainWindow->page().triggerAction(QWebEnginePage::Paste); break;
            case MenuCommand::selectAll: parts.mainWindow->page().triggerAction(QWebEnginePage::SelectAll); break;
            case MenuCommand::reloadWebApp: parts.delegate->reloadWebApp(); break;
            case MenuCommand::toggleFullScreen:
                parts.mainWindow->isFullScreen() ? parts.mainWindow->showNormal() : parts.mainWindow->showFullScreen();
                break;
            case MenuCommand::minimize: parts.mainWindow->showMinimized(); break;
            case MenuCommand::close: parts.mainWindow->close(); break;
            case MenuCommand::showMainWindow: parts.delegate->showMainWindow(); break;
            case MenuCommand::hideOthers:
            case MenuCommand::showAll: break; // no such notion on a Linux desktop
            }
        },
        [](MenuCommand command) { return command != MenuCommand::hideOthers && command != MenuCommand::showAll; },
        p.mainWindow.get()));

    // 3. The session store, on the main window's cookies.
    p.cookies = std::make_unique<webengine::WebEngineCookieStore>(*p.profile->cookieStore());
    p.session = std::make_unique<SessionStore>(*p.cookies, p.preferences, p.clock, p.scheduler);
    delegate.attach(*p.mainWindow, *p.session);

    // 4. Dictation.
    p.keyEvents = std::make_unique<x11::X11KeyEvents>([] { return QApplication::activeWindow() != nullptr; });
    p.sounds = std::make_unique<Sounds>(p.preferences, p.soundPlayer);
    p.dictationService = std::make_unique<DictationAPI>(p.network, p.preferences, p.appInfo);
    p.dictation = std::make_unique<DictationController>(
        *p.session, *p.dictationService, *p.permissions, *p.sounds,
        DictationController::Ports{p.clock, p.scheduler, p.preferences, p.paths, p.terms, *p.keyEvents, p.keySynth,
                                   p.pasteboard, p.accessibility, p.workspace, p.recorders, p.microphone,
                                   p.pillWindow, p.screens});
    p.pillWindow.load(QUrl(QStringLiteral("qrc:/tandemo/views/PillView.qml")),
                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&p.dictation->pill().model())}});
    p.dictation->onNeedsSignIn = [&delegate] { delegate.showMainWindow(); };
    p.dictation->onNeedsSetup = [&delegate] { delegate.showSetup(); };

    // 5. Meetings.
    p.detector = std::make_unique<MeetingDetector>(
        MeetingDetector::Ports{p.audioProcesses, p.accessibility, p.workspace, p.appInfo, p.clock, p.scheduler});
    p.calendar = std::make_unique<CalendarService>(CalendarService::Ports{p.calendarStore, p.workspace, p.clock, p.scheduler});
    p.panel = std::make_unique<MeetingPanelController>(
        MeetingPanelController::Ports{p.islandWindow, p.screens, p.clock, p.scheduler});
    p.islandSupport = std::make_unique<IslandViewSupport>(p.clock);
    p.islandWindow.load(QUrl(QStringLiteral("qrc:/tandemo/views/MeetingIslandView.qml")),
                        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&p.panel->model())},
                         {QStringLiteral("support"), QVariant::fromValue<QObject*>(p.islandSupport.get())}});
    p.uploader = std::make_unique<MeetingUploader>(p.network, p.preferences, p.appInfo, p.paths, p.scheduler);
    p.meetings = std::make_unique<MeetingController>(MeetingController::Ports{
        *p.session, *p.detector, *p.calendar, *p.panel, p.microphone, p.recorders, p.systemAudio, *p.uploader,
        p.workspace, p.preferences, p.paths, p.appInfo, p.clock, p.scheduler});
    p.meetings->onOpenApp = [&delegate] { delegate.showMainWindow(); };
    p.meetings->onNeedsSignIn = [&delegate] { delegate.showMainWindow(); };
    MeetingController& meetings = *p.meetings;
    delegate.isRecording = [&meetings] { return meetings.phase().kind == MeetingController::Phase::recording; };

    // 6. Updates, postponed while a meeting records.
    p.updater = std::make_unique<Updater>(p.updates, p.appInfo, delegate.isRecording);
    connect(p.meetings.get(), &MeetingController::phaseChanged, p.updater.get(), &Updater::busyChanged);

    // 7. The status menu in the tray.
    p.statusMenu = std::make_unique<StatusMenuController>(
        *p.dictation, *p.meetings, *p.calendar, *p.updater,
        StatusMenuController::Ports{p.preferences, p.paths, p.terms, *p.permissions, p.microphone, p.pasteboard,
                                    p.workspace, p.loginItems, p.alerts, p.clock, p.scheduler});
    p.statusMenu->onOpen = [&delegate] { delegate.showMainWindow(); };
    p.statusMenu->onSetup = [&delegate] { delegate.showSetup(); };
    p.statusMenu->onQuit = [this] { requestQuit(); };
    p.tray = std::make_unique<TrayView>();
    StatusMenuController& statusMenu = *p.statusMenu;
    p.tray->menuProvider = [&statusMenu] { return statusMenu.menu(); };
    p.tray->onAction = [&statusMenu](const StatusMenuAction& action) { statusMenu.perform(action); };
    TrayView& tray = *p.tray;
    connect(p.statusMenu.get(), &StatusMenuController::iconChanged, p.tray.get(),
            [&tray, &statusMenu] { tray.setIcon(statusMenu.icon()); });
    p.tray->setIcon(p.statusMenu->icon());
    if (!p.tray->isAvailable()) Log::write(QStringLiteral("status menu: unavailable (the desktop shows no tray)"));

    delegate.presentSetupWindow = [this] {
        Parts& parts = *m_parts;
        if (!parts.setup) {
            parts.setup = std::make_unique<SetupWindowController>(SetupWindowController::Ports{
                *parts.permissions, parts.microphone, *parts.calendar, parts.preferences, parts.terms, parts.appInfo,
                parts.paths, parts.systemAudio, parts.clock, parts.scheduler});
            parts.setupWindow = std::make_unique<SetupWindow>(*parts.setup);
        }
        parts.setupWindow->present();
    };

    // 8. Start, show the main window, offer setup when needed.
    p.dictation->start();
    p.meetings->start();
    delegate.finishLaunching();
}

void TandemoApplication::reopen() {
    if (m_parts->delegate) m_parts->delegate->reopen();
}

void TandemoApplication::requestQuit() {
    if (!m_parts->delegate || m_parts->delegate->shouldTerminate()) {
        Log::flush();
        QCoreApplication::quit();
    }
}

} // namespace tandemo
