#include "AtspiObjects.h"

#include "AtspiWorkspace.h"

#include "platform/linux/xdg/DesktopEntry.h"

#include <QGuiApplication>

namespace tandemo::atspi {

using namespace objects;

AtspiWorkspace::AtspiWorkspace(std::function<QString(qint64 pid)> applicationIdOfProcess)
    : m_applicationIdOfProcess(std::move(applicationIdOfProcess)) {}

std::optional<AtspiWorkspace::Front> AtspiWorkspace::front() const {
    // This process is not read over the bus (it would have to answer itself).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::focusWindow())
        return Front{QCoreApplication::applicationPid(), QGuiApplication::applicationDisplayName()};
    for (Application& application : otherApplications()) {
        for (Object& window : childrenOf(application.object.get())) {
            if (!has(statesOf(window.get()), ATSPI_STATE_ACTIVE)) continue;
            GError* error = nullptr;
            gchar* name = atspi_accessible_get_name(application.object.get(), &error);
            Front found{application.pid, succeeded(error) && name ? QString::fromUtf8(name) : QString()};
            g_free(name);
            return found;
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
    if (application.name.isEmpty()) application.name = found->busName;
    return application;
}

} // namespace tandemo::atspi
