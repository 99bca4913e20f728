/*
 * Runs a fake desktop portal on a private bus and drives it through a second, control connection,
 * so tests can script its replies and read back what the application asked of it. The constructor
 * opens the application's connection and the control connection, then starts the portal process
 * and waits for it to own the portal name. stopPortal and startPortal can be called later to end
 * the portal and bring up a fresh one. Each scripting method is a blocking call on the fake
 * portal's own object and interface, and any result comes back as the first reply argument.
 */
#include "FakePortalSession.h"

#include <QDBusMessage>

namespace tandemo::testing {

FakePortalSession::FakePortalSession() {
    // If the bus itself failed, nothing else is set up: error() reports the bus's message, and
    // both connections keep the empty-named value they were built with.
    if (!m_bus.error().isEmpty()) return;
    m_application = m_bus.connect(QStringLiteral("tandemo-test-application"));
    m_control = m_bus.connect(QStringLiteral("tandemo-test-control"));
    startPortal();
}

// A bus error outranks a portal-start error, because without a bus the portal could not have
// started either.
QString FakePortalSession::error() const { return m_bus.error().isEmpty() ? m_error : m_bus.error(); }

void FakePortalSession::startPortal() {
    m_portal = m_bus.start(QStringLiteral("fake-portal"), QStringLiteral(TANDEMO_FAKE_PORTAL));
    // Only a failed wait for the portal name is recorded, and the fake portal's log is appended so
    // a failing SetUp shows what it printed.
    if (!m_bus.waitForName(QStringLiteral("org.freedesktop.portal.Desktop")))
        m_error = QStringLiteral("the fake portal did not start: ") + m_bus.logOf(QStringLiteral("fake-portal"));
}

void FakePortalSession::stopPortal() { PrivateBus::stop(m_portal); }

QVariant FakePortalSession::control(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/tandemo/FakePortal"),
                                                       QStringLiteral("org.tandemo.FakePortal"), method);
    call.setArguments(arguments);
    // Blocks for up to 5000 ms. On an error or timeout the reply carries no arguments, value(0)
    // gives an invalid QVariant, and the list-returning callers turn that into an empty list.
    const QDBusMessage reply = m_control.call(call, QDBus::Block, 5000);
    return reply.arguments().value(0);
}

void FakePortalSession::set(const QString& key, const QVariant& value) {
    // Wrapping the value in a QDBusVariant sends it as a D-Bus variant whatever its type, such as
    // a uint version or a string trigger.
    control(QStringLiteral("Set"), {key, QVariant::fromValue(QDBusVariant(value))});
}
QStringList FakePortalSession::calls() { return control(QStringLiteral("Calls")).toStringList(); }
QStringList FakePortalSession::keys() { return control(QStringLiteral("Keys")).toStringList(); }
void FakePortalSession::activate(const QString& id) { control(QStringLiteral("Activate"), {id}); }
void FakePortalSession::deactivate(const QString& id) { control(QStringLiteral("Deactivate"), {id}); }
void FakePortalSession::changeTrigger(const QString& id, const QString& trigger) {
    control(QStringLiteral("ChangeTrigger"), {id, trigger});
}
void FakePortalSession::closeSessions() { control(QStringLiteral("CloseSessions")); }

} // namespace tandemo::testing
