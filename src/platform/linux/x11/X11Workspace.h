#pragma once

#include "ProcessApplicationId.h"
#include "platform/linux/xdg/DesktopWorkspace.h"

#include <functional>
#include <memory>

namespace tandemo::x11 {

class WindowList;
struct ClientWindow;

// The desktop around the application on an X11 session:
// - frontmost application: the window manager's _NET_ACTIVE_WINDOW, its
//   _NET_WM_PID, the application id of that process, and as name the Name of
//   the desktop entry named by the application id or by a part of WM_CLASS,
//   else the class part of WM_CLASS;
// - running applications: the processes that own the window manager's client
//   windows (windows that do not name their process are left out), in the
//   order of their first window;
// - links, files, settings pages and reduce motion as in every Linux session
//   (xdg::DesktopWorkspace).
class X11Workspace final : public xdg::DesktopWorkspace {
public:
    // `applicationIdOfProcess` gives the application id of a process, or empty.
    explicit X11Workspace(std::function<QString(qint64 pid)> applicationIdOfProcess = x11::applicationIdOfProcess);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;

private:
    RunningApplication describe(const ClientWindow& window) const;

    std::function<QString(qint64)> m_applicationIdOfProcess;
    std::unique_ptr<WindowList> m_windows;
};

} // namespace tandemo::x11
