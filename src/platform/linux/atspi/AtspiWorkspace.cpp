/*
 * Tracks which other application is in front, using the AT-SPI accessibility bus. The constructor
 * registers windowEvent for window activate and deactivate events: an activation records that
 * application's process id and bus name in m_front, and a deactivation from the same process
 * clears it. front() answers with this process while one of its own windows has the focus.
 * Otherwise it uses the recorded front while that process still has a /proc entry, and else scans
 * the bus through readFront() and keeps what it finds. frontmostApplication() turns that answer
 * into a RunningApplication, naming it from its desktop entry before its bus name.
 */
#include "AtspiObjects.h"

#include "AtspiWorkspace.h"

#include "platform/linux/xdg/DesktopEntry.h"

#include <QGuiApplication>
#include <QFileInfo>

namespace tandemo::atspi {

using namespace objects;

namespace {

// These strings serve both for registering and deregistering the listener and, by string
// comparison, for telling the two events apart in windowEvent.
constexpr const char* activated = "window:activate";
constexpr const char* deactivated = "window:deactivate";

// Gives an empty string when the call fails or gives no name; g_free accepts null, so the name is
// freed on every path.
QString nameOf(AtspiAccessible* application) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(application, &error);
    QString busName = succeeded(error) && name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return busName;
}

} // namespace

AtspiWorkspace::AtspiWorkspace(std::function<QString(qint64 pid)> applicationIdOfProcess)
    : m_applicationIdOfProcess(std::move(applicationIdOfProcess)) {
    // The listener is made only after the bus is initialised; ensureInitialised runs atspi_init
    // once per process.
    ensureInitialised();
    m_listener = atspi_event_listener_new(&AtspiWorkspace::windowEvent, this, nullptr);
    for (const char* type : {activated, deactivated}) atspi_event_listener_register(m_listener, type, nullptr);
}

AtspiWorkspace::~AtspiWorkspace() {
    for (const char* type : {activated, deactivated}) atspi_event_listener_deregister(m_listener, type, nullptr);
    g_object_unref(m_listener);
}

void AtspiWorkspace::windowEvent(AtspiEvent* event, void* self) {
    auto* workspace = static_cast<AtspiWorkspace*>(self);
    if (!event->source) return;
    // The bus daemon knows the sender's process; this process's own windows
    // are never asked anything (it would have to answer itself).
    GError* error = nullptr;
    const qint64 pid = atspi_accessible_get_process_id(event->source, &error);
    if (!succeeded(error) || pid == QCoreApplication::applicationPid()) return;
    // An activation replaces the front outright; a deactivation clears it only when it comes from
    // the recorded process, so a late deactivation from an earlier front does not erase a newer
    // one.
    if (qstrcmp(event->type, activated) == 0) {
        Object application(atspi_accessible_get_application(event->source, &error));
        if (!succeeded(error) || !application) return;
        workspace->m_front = Front{pid, nameOf(application.get())};
    } else if (workspace->m_front && workspace->m_front->pid == pid) {
        workspace->m_front.reset();
    }
}

std::optional<AtspiWorkspace::Front> AtspiWorkspace::front() const {
    // This process is not read over the bus (it would have to answer itself).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::focusWindow())
        return Front{QCoreApplication::applicationPid(), QGuiApplication::applicationDisplayName()};
    // A kept answer is reused only while its process still exists; an ended process or this
    // process's own id forces a fresh scan.
    if (m_front && m_front->pid != QCoreApplication::applicationPid() &&
        QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_front->pid)))
        return m_front;
    // A failed or empty scan stores nullopt too, so the next call scans again.
    m_front = readFront();
    return m_front;
}

std::optional<AtspiWorkspace::Front> AtspiWorkspace::readFront() {
    std::optional<std::vector<Application>> applications = otherApplications();
    if (!applications) return std::nullopt;
    for (Application& application : *applications) {
        for (Object& window : childrenOf(application.object.get())) {
            // The first application, in the bus's order, with any active top-level window wins.
            if (!has(statesOf(window.get()), ATSPI_STATE_ACTIVE)) continue;
            return Front{application.pid, nameOf(application.object.get())};
        }
    }
    return std::nullopt;
}

std::optional<RunningApplication> AtspiWorkspace::frontmostApplication() const {
    const std::optional<Front> found = front();
    if (!found) return std::nullopt;
    RunningApplication application;
    application.pid = found->pid;
    application.id = m_applicationIdOfProcess(found->pid);
    application.name = xdg::DesktopEntry::applicationName({application.id});
    // When no desktop entry gives a name for the id (for instance, an empty id), the name the
    // application gives itself on the bus is used.
    if (application.name.isEmpty()) application.name = found->busName;
    return application;
}

} // namespace tandemo::atspi
