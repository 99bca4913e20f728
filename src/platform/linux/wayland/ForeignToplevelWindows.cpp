/*
 * Keeps the list of other applications' windows from the wlr-foreign-toplevel protocol. create
 * binds the manager and waits for two round trips, so the windows that already exist and their
 * details arrive before it returns. Each added handle becomes a Toplevel whose callbacks gather
 * title and application id into pending; done copies pending into told. windows() returns only the
 * toplevels that have had a done, in the order they were announced. A closed event removes and
 * destroys its toplevel, while finished destroys only the manager.
 */
#include "ForeignToplevelWindows.h"

#include "WaylandConnection.h"

#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <optional>

namespace tandemo::wayland {

// One window: what the compositor said of it so far, and what counts.
struct ForeignToplevelWindows::Toplevel {
    // Lets the closed callback remove this toplevel from its owner's list.
    ForeignToplevelWindows* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // Filled in as the events arrive; told is the copy taken at the last done, so a window in the
    // middle of an update still reports its previous state.
    Window pending;
    std::optional<Window> told;

    ~Toplevel() { zwlr_foreign_toplevel_handle_v1_destroy(handle); }

    static Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }
    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) {
        of(data).pending.title = QString::fromUtf8(text);
    }
    static void applicationId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
        of(data).pending.applicationId = QString::fromUtf8(id);
    }
    // Output, state and parent events are not used; the listener still needs a function for each.
    static void output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) { of(data).told = of(data).pending; }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Toplevel* gone = &of(data);
        // Erasing the unique_ptr destroys this toplevel and, through its destructor, its handle.
        std::erase_if(gone->owner->m_toplevels, [gone](const auto& toplevel) { return toplevel.get() == gone; });
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    // In the protocol's event order: title, app id, output enter and output leave (both ignored),
    // state, done, closed, parent.
    static constexpr zwlr_foreign_toplevel_handle_v1_listener listener{
        &Toplevel::title, &Toplevel::applicationId, &Toplevel::output, &Toplevel::output,
        &Toplevel::state, &Toplevel::done,          &Toplevel::closed, &Toplevel::parent};
};

const zwlr_foreign_toplevel_manager_v1_listener ForeignToplevelWindows::managerListener{
    &ForeignToplevelWindows::added, &ForeignToplevelWindows::finished};

std::unique_ptr<ForeignToplevelWindows> ForeignToplevelWindows::create(std::shared_ptr<Connection> connection) {
    if (!connection || connection->isLost()) return nullptr;
    auto* manager =
        static_cast<zwlr_foreign_toplevel_manager_v1*>(connection->bind(zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (!manager) return nullptr;
    std::unique_ptr<ForeignToplevelWindows> windows(new ForeignToplevelWindows(connection, manager));
    // The compositor announces every window at once; two round trips bring
    // the windows and then everything they tell.
    if (!connection->roundtrip() || !connection->roundtrip()) return nullptr;
    return windows;
}

ForeignToplevelWindows::ForeignToplevelWindows(std::shared_ptr<Connection> connection,
                                               zwlr_foreign_toplevel_manager_v1* manager)
    : m_connection(std::move(connection)), m_manager(manager) {
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &managerListener, this);
}

ForeignToplevelWindows::~ForeignToplevelWindows() {
    // The toplevels go first, each destroying its handle, before the manager is stopped.
    m_toplevels.clear();
    if (m_manager) {
        // stop asks the compositor to end the list; the proxy is destroyed at once instead of
        // waiting for finished.
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_manager));
    }
    m_connection->flush();
}

void ForeignToplevelWindows::added(void* self, zwlr_foreign_toplevel_manager_v1*,
                                   zwlr_foreign_toplevel_handle_v1* handle) {
    auto* windows = static_cast<ForeignToplevelWindows*>(self);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = windows;
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &Toplevel::listener, toplevel.get());
    windows->m_toplevels.push_back(std::move(toplevel));
}

void ForeignToplevelWindows::finished(void* self, zwlr_foreign_toplevel_manager_v1*) {
    // The compositor destroyed the list; the windows it told of stay as they were.
    auto* windows = static_cast<ForeignToplevelWindows*>(self);
    // The compositor has already ended the manager, so only the proxy is destroyed; the null keeps
    // the destructor from stopping it again.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(windows->m_manager));
    windows->m_manager = nullptr;
}

std::vector<ForeignToplevelWindows::Window> ForeignToplevelWindows::windows() const {
    std::vector<Window> listed;
    for (const auto& toplevel : m_toplevels)
        if (toplevel->told) listed.push_back(*toplevel->told);
    return listed;
}

} // namespace tandemo::wayland
