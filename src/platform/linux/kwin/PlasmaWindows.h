#pragma once

#include "platform/linux/wayland/WindowList.h"

#include <cstdint>
#include <memory>
#include <vector>

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;
struct org_kde_plasma_window_management_listener;

namespace tandemo::wayland {
class Connection;
}

namespace tandemo::kwin {

// The toplevel windows of every application as KWin lists them to its task
// managers (org_kde_plasma_window_management), on the connection's event loop.
// KWin offers the list only to programs whose desktop file names it under
// X-KDE-Wayland-Interfaces; others never see it. A window counts once KWin
// has told all it knows of it (its initial_state event), and then with every
// title KWin tells, until it is unmapped.
class PlasmaWindows final : public wayland::WindowList {
public:
    // Window events before this version cannot be told complete or released.
    static constexpr std::uint32_t minimumVersion = 4;
    // The newest version whose events this list handles.
    static constexpr std::uint32_t newestVersion = 16;

    // Nothing when KWin does not offer its window list to this program.
    static std::unique_ptr<PlasmaWindows> create(std::shared_ptr<wayland::Connection> connection);
    ~PlasmaWindows() override;
    PlasmaWindows(const PlasmaWindows&) = delete;
    PlasmaWindows& operator=(const PlasmaWindows&) = delete;

    std::vector<Window> windows() const override;

private:
    struct Tracked;
    PlasmaWindows(std::shared_ptr<wayland::Connection> connection, org_kde_plasma_window_management* manager);
    void track(org_kde_plasma_window* handle);
    void forget(const Tracked* tracked);

    static const org_kde_plasma_window_management_listener managerListener;
    static void announced(void* self, org_kde_plasma_window_management* manager, std::uint32_t id);
    static void announcedWithUuid(void* self, org_kde_plasma_window_management* manager, std::uint32_t id,
                                  const char* uuid);

    std::shared_ptr<wayland::Connection> m_connection;
    org_kde_plasma_window_management* m_manager;
    // In the order KWin announced them.
    std::vector<std::unique_ptr<Tracked>> m_tracked;
};

} // namespace tandemo::kwin
