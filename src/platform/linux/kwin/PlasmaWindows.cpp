/*
 * Keeps a live list of KWin's toplevel windows on a shared Wayland connection. The manager
 * listener turns each announced window into a Tracked record that owns the window's handle and
 * collects its title and application id from the window's own events. The initial_state event
 * marks a record complete, and unmapped removes and destroys it. windows() copies out the complete
 * ones in announcement order. create binds the manager, checks its version and runs two round
 * trips, so the list is filled before it is returned.
 */
#include "PlasmaWindows.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"

#include <algorithm>

namespace tandemo::kwin {

namespace {

// For the events the window list has no use for.
template <typename Object, typename... Arguments> void ignore(void*, Object*, Arguments...) {}

} // namespace

// One window: what KWin told of it so far.
struct PlasmaWindows::Tracked {
    // Lets the unmapped callback reach the list that holds this record.
    PlasmaWindows* owner = nullptr;
    org_kde_plasma_window* handle = nullptr;
    Window window;
    // Set by initial_state; until then the title and application id may still be arriving, so
    // windows() leaves the window out.
    bool complete = false;

    // Destroying the record releases its protocol object, so erasing it from m_tracked, on unmap
    // or in the list's destructor, is all the cleanup a window needs.
    ~Tracked() { org_kde_plasma_window_destroy(handle); }

    static Tracked& of(void* data) { return *static_cast<Tracked*>(data); }
    static void title(void* data, org_kde_plasma_window*, const char* text) {
        of(data).window.title = QString::fromUtf8(text);
    }
    static void applicationId(void* data, org_kde_plasma_window*, const char* id) {
        of(data).window.applicationId = QString::fromUtf8(id);
    }
    static void initialState(void* data, org_kde_plasma_window*) { of(data).complete = true; }
    // forget destroys this very record, so nothing may touch it after the call returns.
    static void unmapped(void* data, org_kde_plasma_window*) { of(data).owner->forget(&of(data)); }

    using W = org_kde_plasma_window;
    // Entries are positional and must follow the event order of the protocol's listener struct;
    // unused events get no-op handlers of the matching signature.
    static constexpr org_kde_plasma_window_listener listener{
        &Tracked::title,
        &Tracked::applicationId,
        &ignore<W, std::uint32_t>, // state_changed
        &ignore<W, std::int32_t>,  // virtual_desktop_changed
        &ignore<W, const char*>,   // themed_icon_name_changed
        &Tracked::unmapped,
        &Tracked::initialState,
        &ignore<W, W*>,                                                       // parent_window
        &ignore<W, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>, // geometry
        &ignore<W>,                                                           // icon_changed
        &ignore<W, std::uint32_t>,                                            // pid_changed
        &ignore<W, const char*>,                                              // virtual_desktop_entered
        &ignore<W, const char*>,                                              // virtual_desktop_left
        &ignore<W, const char*, const char*>,                                 // application_menu
        &ignore<W, const char*>,                                              // activity_entered
        &ignore<W, const char*>,                                              // activity_left
        &ignore<W, const char*>,                                              // resource_name_changed
    };
};

// Positional like the window listener; only window and window_with_uuid do anything here.
const org_kde_plasma_window_management_listener PlasmaWindows::managerListener{
    &ignore<org_kde_plasma_window_management, std::uint32_t>, // show_desktop_changed
    &PlasmaWindows::announced,                                // window
    &ignore<org_kde_plasma_window_management, wl_array*>,     // stacking_order_changed
    &ignore<org_kde_plasma_window_management, const char*>,   // stacking_order_uuid_changed
    &PlasmaWindows::announcedWithUuid,                        // window_with_uuid
};

std::unique_ptr<PlasmaWindows> PlasmaWindows::create(std::shared_ptr<wayland::Connection> connection) {
    if (!connection || connection->isLost()) return nullptr;
    auto* manager = static_cast<org_kde_plasma_window_management*>(
        connection->bind(org_kde_plasma_window_management_interface, newestVersion));
    if (!manager) return nullptr;
    // Below minimumVersion the manager is destroyed again and no list is made.
    if (org_kde_plasma_window_management_get_version(manager) < minimumVersion) {
        org_kde_plasma_window_management_destroy(manager);
        return nullptr;
    }
    std::unique_ptr<PlasmaWindows> windows(new PlasmaWindows(connection, manager));
    // KWin announces every window on binding; two round trips bring the
    // windows and then everything it knows of them.
    if (!connection->roundtrip() || !connection->roundtrip()) return nullptr;
    return windows;
}

PlasmaWindows::PlasmaWindows(std::shared_ptr<wayland::Connection> connection, org_kde_plasma_window_management* manager)
    : m_connection(std::move(connection)), m_manager(manager) {
    org_kde_plasma_window_management_add_listener(m_manager, &managerListener, this);
}

PlasmaWindows::~PlasmaWindows() {
    // The window records go first, so their handles are destroyed before the manager, and the
    // flush sends those destroy requests at once.
    m_tracked.clear();
    org_kde_plasma_window_management_destroy(m_manager);
    m_connection->flush();
}

void PlasmaWindows::announced(void* self, org_kde_plasma_window_management* manager, std::uint32_t id) {
    // From the version that names windows by their uuid on, KWin announces
    // each window that way instead.
    if (org_kde_plasma_window_management_get_version(manager) >=
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION)
        return;
    static_cast<PlasmaWindows*>(self)->track(org_kde_plasma_window_management_get_window(manager, id));
}

void PlasmaWindows::announcedWithUuid(void* self, org_kde_plasma_window_management* manager, std::uint32_t,
                                      const char* uuid) {
    static_cast<PlasmaWindows*>(self)->track(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
}

void PlasmaWindows::track(org_kde_plasma_window* handle) {
    // Each record lives on the heap, so its address, given to the listener as user data, stays
    // fixed while the vector grows.
    auto tracked = std::make_unique<Tracked>();
    tracked->owner = this;
    tracked->handle = handle;
    org_kde_plasma_window_add_listener(handle, &Tracked::listener, tracked.get());
    m_tracked.push_back(std::move(tracked));
    // Sends the request for the window and its listener setup now; the window's events arrive in
    // later dispatches.
    m_connection->flush();
}

void PlasmaWindows::forget(const Tracked* tracked) {
    // Matches by address; a record that is not in the list leaves the list unchanged.
    std::erase_if(m_tracked, [tracked](const auto& each) { return each.get() == tracked; });
}

std::vector<PlasmaWindows::Window> PlasmaWindows::windows() const {
    std::vector<Window> listed;
    // Copies the windows out, so callers hold no reference into records that a later unmap
    // destroys.
    for (const auto& tracked : m_tracked)
        if (tracked->complete) listed.push_back(tracked->window);
    return listed;
}

} // namespace tandemo::kwin
