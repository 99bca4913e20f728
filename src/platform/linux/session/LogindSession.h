#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;

namespace tandemo::session {

// The login manager (systemd-logind) on the system bus: a delay inhibitor
// lock on shutdown and sleep while the application holds them, and the
// announcement that the computer is about to sleep. The lock is the file
// descriptor the manager hands out; closing it releases the lock. Without the
// manager (no system bus, no such service, refused) holding does nothing.
class LogindSession final : public QObject {
    Q_OBJECT
public:
    explicit LogindSession(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSession() override;

    // Takes the lock (asynchronously) or releases it at once.
    void hold(bool hold);
    // Whether the manager's lock is in hand.
    bool isHolding() const { return m_lock.has_value(); }

signals:
    // The computer is about to sleep; it waits for the lock as long as the manager allows.
    void sleeping();
    // The computer woke up.
    void resumed();
    // The lock was taken or given back.
    void holdingChanged();

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);

private:
    void inhibitAnswered(QDBusPendingCallWatcher* call);

    QDBusConnection m_bus;
    bool m_wanted = false;
    QDBusPendingCallWatcher* m_asking = nullptr;
    std::optional<QDBusUnixFileDescriptor> m_lock;
};

} // namespace tandemo::session
