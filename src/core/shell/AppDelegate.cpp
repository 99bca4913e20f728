#include "AppDelegate.h"

#include "core/Async.h"
#include "core/Config.h"
#include "core/Log.h"
#include "core/Permissions.h"
#include "core/SessionStore.h"
#include "platform/Alerts.h"
#include "platform/Microphone.h"
#include "platform/Preferences.h"

namespace tandemo {

AppDelegate::AppDelegate(Ports ports, QObject* parent) : QObject(parent), m_ports(ports) {}

void AppDelegate::attach(WebAppWindow& mainWindow, SessionStore& session) {
    m_mainWindow = &mainWindow;
    m_session = &session;
    QPointer<AppDelegate> self(this);
    session.addObserver([self] {
        if (self) startTask(self->sessionChanged());
    });
}

void AppDelegate::finishLaunching() {
    showMainWindow();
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

void AppDelegate::showSetup() { startTask(decideSetup()); }

void AppDelegate::mainWindowVisibilityChanged(bool visible) {
    m_ports.presence.setPolicy(visible ? AppPresence::Policy::regular : AppPresence::Policy::accessory);
}

void AppDelegate::reopen() {
    if (!m_mainWindow || !m_mainWindow->isShown()) showMainWindow();
}

QCoro::Task<> AppDelegate::decideSetup() {
    QPointer<AppDelegate> self(this);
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
    if (!self || !cookie || !m_setupAwaitingSignIn) co_return;
    m_setupAwaitingSignIn = false;
    Log::write(QStringLiteral("setup: signed in, opening setup"));
    presentSetup();
}

void AppDelegate::presentSetup() {
    m_ports.preferences.setValue(PreferenceKey::setupShown, true);
    m_ports.presence.setPolicy(AppPresence::Policy::regular);
    if (presentSetupWindow) presentSetupWindow();
    m_ports.presence.activate();
}

bool AppDelegate::shouldTerminate() {
    if (!isRecording || !isRecording()) return true;
    const int answer = m_ports.alerts.runModal(
        QStringLiteral("A meeting is still recording"),
        QStringLiteral("Quitting now stops the recording. It is saved and sent to Tandemo the next time you open the app."),
        {QStringLiteral("Keep Recording"), QStringLiteral("Quit")});
    return answer != 0;
}

} // namespace tandemo
