#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tandemo::x11 {

class Connection;

// A top-level window managed by the window manager.
struct ClientWindow {
    unsigned long id = 0;
    // _NET_WM_PID; 0 when the window does not say.
    qint64 pid = 0;
    // _NET_WM_NAME (UTF-8), else WM_NAME; nothing when neither can be read.
    std::optional<QString> title;
    // The two parts of WM_CLASS: instance name and class name.
    QString instanceName;
    QString className;

    bool operator==(const ClientWindow&) const = default;
};

// The windows a running EWMH window manager publishes on the root window.
// Without a window manager (or with the stale properties a killed one leaves
// behind) there are no client windows and no active window.
class WindowList {
public:
    explicit WindowList(std::shared_ptr<Connection> connection);

    // Opens its own connection; nothing without an X server.
    static std::optional<WindowList> open();

    // Whether a window manager announces itself (_NET_SUPPORTING_WM_CHECK on
    // the root window, and the same value on the window it names).
    bool hasWindowManager() const;
    // _NET_CLIENT_LIST, in the window manager's order (oldest first).
    std::vector<ClientWindow> clientWindows() const;
    // _NET_ACTIVE_WINDOW: the window with the keyboard focus.
    std::optional<ClientWindow> activeWindow() const;
    // What is known of one window; nothing when it no longer exists.
    std::optional<ClientWindow> describe(unsigned long window) const;

private:
    std::shared_ptr<Connection> m_connection;
};

} // namespace tandemo::x11
