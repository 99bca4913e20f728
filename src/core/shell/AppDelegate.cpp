/*
 * Builds the application's pieces through an AppBuilder in launch order and wires their callbacks
 * back to the delegate through weak pointers, so that a callback fired after the delegate is gone
 * does nothing. Opening setup is asynchronous: decideSetup awaits the session cookie, and without
 * one it sets m_setupAwaitingSignIn and shows the main window; the session observer's
 * sessionChanged task then presents setup once a cookie appears. The main window's visibility sets
 * the presence policy: regular while shown, accessory otherwise. Quitting goes through
 * shouldTerminate and then SessionEnd, which exists only once finishLaunching has run.
 */
#include "AppDelegate.h"

#include "core/dictation/DictationController.h"
#include "core/foundation/Async.h"
#include "core/foundation/Config.h"
#include "core/meetings/MeetingController.h"
#include "core/permissions/Permissions.h"
#include "core/service/SessionStore.h"
#include "core/shell/SessionEnd.h"
#include "core/shell/StatusMenuController.h"
#include "core/shell/Updater.h"
#include "log/Log.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Microphone.h"
#include "platform/Preferences.h"

namespace tandemo {

AppDelegate::AppDelegate(Ports ports, QObject* parent) : QObject(parent), m_ports(ports) {}

AppDelegate::~AppDelegate() = default;

// The lambda holds a QPointer, so a call after the delegate is destroyed finds it null and returns
// instead of calling through a dangling pointer.
std::function<void()> AppDelegate::weakly(void (AppDelegate::*action)()) {
    return [self = QPointer<AppDelegate>(this), action] {
        if (self) (self.data()->*action)();
    };
}

void AppDelegate::finishLaunching(AppBuilder& builder, std::optional<OpenWindows> relaunchedWith) {
    // Kept so that presentSetup can later ask the same builder for the setup window.
    m_builder = &builder;
    QPointer<AppDelegate> self(this);

    builder.installMainMenu();
    m_mainWindow = &builder.createMainWindow([self](bool visible) {
        if (self) self->mainWindowVisibilityChanged(visible);
    });

    m_session = &builder.createSession();
    // Every session change starts a sessionChanged task, which returns at once unless setup is
    // waiting for sign-in.
    m_session->addObserver([self] {
        if (self) startTask(self->sessionChanged());
    });

    DictationController& dictation = builder.createDictation(*m_session);
    dictation.onNeedsSignIn = weakly(&AppDelegate::showMainWindow);
    dictation.onNeedsSetup = weakly(&AppDelegate::showSetup);

    MeetingController& meetings = builder.createMeetings(*m_session);
    m_meetings = &meetings;
    meetings.onOpenApp = weakly(&AppDelegate::showMainWindow);
    meetings.onNeedsSignIn = weakly(&AppDelegate::showMainWindow);

    // A restart waits for a meeting's recording to end and for it to be
    // saved (the mix would otherwise start over after the restart), and for a
    // dictation take to be transcribed or its undo offer to run out (the take
    // would be lost).
    QPointer<MeetingController> weakMeetings(&meetings);
    QPointer<DictationController> weakDictation(&dictation);
    // Busy means a meeting in any phase but idle, or a dictation take under way; a controller
    // already destroyed counts as not busy.
    m_updater = &builder.createUpdater([weakMeetings, weakDictation] {
        return (weakMeetings && weakMeetings->phase().kind != MeetingController::Phase::idle) ||
               (weakDictation && weakDictation->isBusy());
    });
    // Both change signals are forwarded to the updater, so it hears whenever the isBusy answer may
    // have changed.
    connect(&meetings, &MeetingController::phaseChanged, m_updater.data(), &Updater::busyChanged);
    connect(&dictation, &DictationController::busyChanged, m_updater.data(), &Updater::busyChanged);

    StatusMenuController& statusMenu = builder.createStatusMenu(dictation, meetings, *m_updater);
    statusMenu.onOpen = weakly(&AppDelegate::showMainWindow);
    statusMenu.onSetup = weakly(&AppDelegate::showSetup);

    // Built after the controllers it puts away; until it exists, quit() exits the application
    // directly.
    m_sessionEnd = std::make_unique<SessionEnd>(
        SessionEnd::Ports{m_ports.sessionEvents, m_ports.application, dictation, meetings});

    dictation.start();
    meetings.start();
    // A relaunch skips the readiness check below; a main window that was closed still sets the
    // accessory policy explicitly.
    if (relaunchedWith) {
        if (relaunchedWith->mainWindow) showMainWindow();
        else mainWindowVisibilityChanged(false);
        if (relaunchedWith->setup) showSetup();
        return;
    }
    showMainWindow();

    // Setup is offered unless all three hold: for example, setupShown is stored but the microphone
    // is not authorized, so setup opens again.
    const bool ready = m_ports.preferences.boolValue(PreferenceKey::setupShown) &&
                       m_ports.microphone.authorization() == Microphone::Authorization::authorized &&
                       m_ports.permissions.accessibility();
    if (!ready) showSetup();
}

void AppDelegate::showMainWindow() {
    mainWindowVisibilityChanged(true);
    if (m_mainWindow) m_mainWindow->showAndActivate();
    m_ports.presence.activate();
}

void AppDelegate::reloadWebApp() {
    if (m_mainWindow) m_mainWindow->reload();
}

void AppDelegate::checkForUpdates() {
    if (m_updater) m_updater->checkForUpdates();
}

void AppDelegate::showSetup() { startTask(decideSetup()); }

void AppDelegate::mainWindowVisibilityChanged(bool visible) {
    m_ports.presence.setPolicy(visible ? AppPresence::Policy::regular : AppPresence::Policy::accessory);
}

void AppDelegate::reopen() {
    if (!m_mainWindow || !m_mainWindow->isShown()) showMainWindow();
}

QCoro::Task<> AppDelegate::decideSetup() {
    QPointer<AppDelegate> self(this);
    // The coroutine checks the QPointer after each await, because the delegate may be destroyed
    // while the cookie is read.
    if (!m_session) co_return;
    const auto cookie = co_await m_session->sessionCookie();
    if (!self) co_return;
    if (!cookie) {
        Log::write(QStringLiteral("setup: waiting for sign-in"));
        m_setupAwaitingSignIn = true;
        showMainWindow();
        co_return;
    }
    presentSetup();
}

QCoro::Task<> AppDelegate::sessionChanged() {
    if (!m_setupAwaitingSignIn || !m_session) co_return;
    QPointer<AppDelegate> self(this);
    const auto cookie = co_await m_session->sessionCookie();
    // m_setupAwaitingSignIn is checked again after the await, since another sessionChanged task
    // may already have cleared it; this way setup is presented once per wait.
    if (!self || !cookie || !m_setupAwaitingSignIn) co_return;
    m_setupAwaitingSignIn = false;
    Log::write(QStringLiteral("setup: signed in, opening setup"));
    presentSetup();
}

void AppDelegate::presentSetup() {
    // Storing setupShown here counts setup as shown as soon as it opens, whether or not the user
    // finishes it.
    m_ports.preferences.setValue(PreferenceKey::setupShown, true);
    m_ports.presence.setPolicy(AppPresence::Policy::regular);
    if (m_builder) m_builder->presentSetupWindow();
    m_ports.presence.activate();
}

bool AppDelegate::shouldTerminate() {
    // Only the recording phase asks; every other phase, and a delegate without meetings, quits
    // without the alert.
    if (!m_meetings || m_meetings->phase().kind != MeetingController::Phase::recording) return true;
    // The answer is compared with 1, the position of "Quit" in the button list.
    const int answer = m_ports.alerts.runModal(
        QStringLiteral("A meeting is still recording"),
        QStringLiteral("Quitting now stops the recording. It is saved and sent to Tandemo the next time you open the app."),
        {QStringLiteral("Keep Recording"), QStringLiteral("Quit")});
    // Closing the alert any other way keeps the recording: only "Quit" quits.
    return answer == 1;
}

void AppDelegate::requestQuit() {
    if (shouldTerminate()) quit();
}

void AppDelegate::quit() {
    // The user's quit goes through SessionEnd as userQuit; before finishLaunching has built it,
    // the application exits directly.
    if (m_sessionEnd) m_sessionEnd->quit(SessionEnd::Reason::userQuit);
    else m_ports.application.exit();
}

} // namespace tandemo
