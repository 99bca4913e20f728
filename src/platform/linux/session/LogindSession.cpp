/*
 * Keeps a logind delay inhibitor on shutdown and sleep while asked to, and relays PrepareForSleep
 * as sleeping or resumed. hold(true) sends Inhibit asynchronously and inhibitAnswered keeps the
 * descriptor it returns; hold(false) drops the descriptor at once. m_wanted, m_asking and m_lock
 * together allow at most one request in flight, and let a release that comes before the answer
 * win.
 */
#include "LogindSession.h"

#include "log/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tandemo::session {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindSession::LogindSession(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    // Without a connection nothing is subscribed, so sleep is never announced, and hold() gives up
    // before asking.
    if (m_bus.isConnected())
        m_bus.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

LogindSession::~LogindSession() = default;

void LogindSession::hold(bool hold) {
    m_wanted = hold;
    if (!hold) {
        // Closing the descriptor is what lets logout, shutdown and sleep go on.
        if (m_lock) {
            m_lock.reset();
            Log::write(QStringLiteral("session: shutdown and sleep no longer held"));
            emit holdingChanged();
        }
        return;
    }
    // A lock in hand or an answer still pending makes a repeated hold(true) do nothing, so at most
    // one Inhibit is outstanding.
    if (m_lock || m_asking || !m_bus.isConnected()) return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who holds it, why, and the mode; delay mode lets the
    // operation go on once the descriptor is closed or the manager's delay runs out.
    inhibit << QStringLiteral("shutdown:sleep") << QStringLiteral("Tandemo")
            << QStringLiteral("A meeting recording is being saved") << QStringLiteral("delay");
    m_asking = new QDBusPendingCallWatcher(m_bus.asyncCall(inhibit), this);
    connect(m_asking, &QDBusPendingCallWatcher::finished, this, &LogindSession::inhibitAnswered);
}

void LogindSession::inhibitAnswered(QDBusPendingCallWatcher* call) {
    // deleteLater rather than delete, since the watcher is still emitting finished.
    call->deleteLater();
    m_asking = nullptr;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    if (reply.isError()) {
        Log::write(QStringLiteral("session: cannot hold shutdown and sleep (%1)").arg(reply.error().message()));
        return;
    }
    // Released while the answer was on its way: the descriptor closes here.
    if (!m_wanted) return;
    if (!reply.value().isValid()) {
        Log::write(QStringLiteral("session: cannot hold shutdown and sleep (no lock handed out)"));
        return;
    }
    m_lock = reply.value();
    Log::write(QStringLiteral("session: holding shutdown and sleep"));
    emit holdingChanged();
}

void LogindSession::prepareForSleep(bool goingToSleep) {
    // PrepareForSleep carries true before the computer sleeps and false after it wakes.
    if (goingToSleep) emit sleeping();
    else emit resumed();
}

} // namespace tandemo::session
