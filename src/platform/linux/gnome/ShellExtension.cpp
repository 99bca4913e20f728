/*
 * Connects this application to the shell extension: connect() checks that the extension's service
 * is on the bus, claims the application name and greets the extension, giving nothing if any step
 * fails. A service watcher then follows the extension: when it leaves, available turns false and
 * vanished is emitted; when it registers again, a new greeting decides whether reappeared is
 * emitted.
 */
#include "ShellExtension.h"

#include "ShellInterface.h"
#include "log/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>

namespace tandemo::gnome {

namespace {

// A greeting may wait for the shell, busy starting up.
constexpr int greetingTimeoutMs = 5000;

} // namespace

std::shared_ptr<ShellExtension> ShellExtension::connect(QDBusConnection bus) {
    // The clipboard's contents travel as lists of byte arrays (aay).
    qDBusRegisterMetaType<QByteArrayList>();
    // A disconnected bus or an absent extension service ends here, before the name is claimed.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QString(service)).value()) return nullptr;
    // A relaunch takes the name over from the instance it replaces.
    const auto claimed =
        bus.interface()->registerService(QString(applicationName), QDBusConnectionInterface::ReplaceExistingService,
                                         QDBusConnectionInterface::AllowReplacement);
    // Any answer other than ServiceRegistered means another process keeps the name, and the
    // connection is refused.
    if (claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        Log::write(QStringLiteral("gnome shell: %1 belongs to another process").arg(applicationName));
        return nullptr;
    }
    std::shared_ptr<ShellExtension> extension(new ShellExtension(std::move(bus)));
    if (!extension->greet()) return nullptr;
    return extension;
}

ShellExtension::ShellExtension(QDBusConnection bus)
    : m_bus(std::move(bus)),
      m_interface(std::make_unique<TandemoShellInterface>(QString(service), QString(path), m_bus)) {
    // The timeout set here stays for every later call through the interface, not only the
    // greeting.
    m_interface->setTimeout(greetingTimeoutMs);
    auto* watcher = new QDBusServiceWatcher(
        QString(service), m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &ShellExtension::onRegistered);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &ShellExtension::onUnregistered);
}

ShellExtension::~ShellExtension() = default;

bool ShellExtension::greet() {
    QDBusPendingReply<QString> hello = m_interface->Hello();
    hello.waitForFinished();
    // A reply error or timeout leaves the extension unavailable, so the callers skip their calls.
    m_available = hello.isValid();
    if (m_available) m_shellVersion = hello.value();
    else Log::write(QStringLiteral("gnome shell: the extension did not answer: ") + hello.error().message());
    return m_available;
}

void ShellExtension::onRegistered() {
    // A registration while already available, or one whose greeting fails, emits nothing.
    if (m_available || !greet()) return;
    Log::write(QStringLiteral("gnome shell: the extension is back"));
    emit reappeared();
}

void ShellExtension::onUnregistered() {
    // vanished is emitted once per loss, even if the unregistration is reported again.
    if (!m_available) return;
    m_available = false;
    Log::write(QStringLiteral("gnome shell: the extension left"));
    emit vanished();
}

} // namespace tandemo::gnome
