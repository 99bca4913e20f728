#include "X11Workspace.h"

#include "WindowList.h"
#include "platform/linux/xdg/DesktopEntry.h"

#include <QSet>

namespace tandemo::x11 {

X11Workspace::X11Workspace(std::function<QString(qint64 pid)> applicationIdOfProcess)
    : m_applicationIdOfProcess(std::move(applicationIdOfProcess)) {
    if (auto windows = WindowList::open()) m_windows = std::make_unique<WindowList>(std::move(*windows));
}

X11Workspace::~X11Workspace() = default;

RunningApplication X11Workspace::describe(const ClientWindow& window) const {
    RunningApplication application;
    application.pid = window.pid;
    if (window.pid > 0) application.id = m_applicationIdOfProcess(window.pid);
    application.name =
        xdg::DesktopEntry::applicationName({application.id, window.instanceName, window.className.toLower()});
    if (application.name.isEmpty())
        application.name = window.className.isEmpty() ? window.instanceName : window.className;
    return application;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    if (!m_windows) return std::nullopt;
    auto active = m_windows->activeWindow();
    if (!active) return std::nullopt;
    return describe(*active);
}

std::vector<RunningApplication> X11Workspace::runningApplications() const {
    std::vector<RunningApplication> applications;
    if (!m_windows) return applications;
    QSet<qint64> seen;
    for (const ClientWindow& window : m_windows->clientWindows()) {
        if (window.pid <= 0 || seen.contains(window.pid)) continue;
        seen.insert(window.pid);
        applications.push_back(describe(window));
    }
    return applications;
}

} // namespace tandemo::x11
