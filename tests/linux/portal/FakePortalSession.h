#pragma once

#include "fixtures/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QStringList>

namespace tandemo::testing {

// A private session bus with tests/linux/portal/FakePortal.cpp owning the
// desktop portal's name, and the application's own connection to the bus.
class FakePortalSession {
public:
    FakePortalSession();

    // Empty when everything runs; otherwise what failed.
    QString error() const;
    // The connection the application under test uses.
    QDBusConnection& application() { return m_application; }
    PrivateBus& bus() { return m_bus; }

    // Scripts the fake portal (see FakePortal.cpp for the keys).
    void set(const QString& key, const QVariant& value);
    QStringList calls();
    QStringList keys();
    void activate(const QString& id);
    void deactivate(const QString& id);
    void changeTrigger(const QString& id, const QString& trigger);
    void closeSessions();
    // Ends the portal, as a crash would, and starts a fresh one.
    void stopPortal();
    void startPortal();

private:
    QVariant control(const QString& method, const QVariantList& arguments = {});

    PrivateBus m_bus;
    QProcess* m_portal = nullptr;
    QString m_error;
    QDBusConnection m_application{QString()};
    QDBusConnection m_control{QString()};
};

} // namespace tandemo::testing
