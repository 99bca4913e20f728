/*
 * Moves and clicks a pointer on a wlroots compositor over a Wayland connection of its own, apart
 * from the application's. The constructor connects, lets one round trip deliver the registry's
 * globals, binds a seat and the virtual-pointer manager, then creates a pointer on that seat. Any
 * failure leaves the pointer null, so isReady() is false and moveTo() and click() return false.
 * Each call ends in a round trip, so it returns only once the compositor has processed its events.
 */
#include "VirtualPointer.h"

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <chrono>
#include <cstring>

namespace tandemo::testing {

namespace {

constexpr std::uint32_t leftButton = 0x110; // BTN_LEFT

// Event times in milliseconds from a steady clock, cut to the 32 bits the protocol carries.
std::uint32_t now() {
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

struct VirtualPointer::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;

    static void announce(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t) {
        auto* connection = static_cast<Connection*>(self);
        // Only the first seat and the first manager announced are bound, both at version 1; later
        // announcements of either are ignored.
        if (!connection->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            connection->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        if (!connection->manager && std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
            connection->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
    // Globals that go away are ignored; the bound proxies live until the destructor.
    static void withdraw(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener listener{&Connection::announce, &Connection::withdraw};

    // Torn down in reverse order of creation, with the display disconnected last because every
    // proxy belongs to it.
    ~Connection() {
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

VirtualPointer::VirtualPointer(const QByteArray& display, QRect layout)
    : m_connection(std::make_unique<Connection>()), m_layout(layout) {
    Connection& c = *m_connection;
    c.display = wl_display_connect(display.constData());
    if (!c.display) return;
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &Connection::listener, &c);
    // Without the manager there is nothing to create a pointer from, so it stays null.
    if (wl_display_roundtrip(c.display) < 0 || !c.manager) return;
    c.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(c.manager, c.seat);
    // A second round trip, so the compositor has the pointer before the first move.
    wl_display_roundtrip(c.display);
}

VirtualPointer::~VirtualPointer() = default;

bool VirtualPointer::isReady() const { return m_connection->pointer != nullptr; }

bool VirtualPointer::moveTo(QPoint point) {
    if (!isReady()) return false;
    // Taken relative to the layout's corner: with the layout at (0, 0) and 2304 by 800, the point
    // (1792, 384) is sent as 1792 of 2304 and 384 of 800.
    const QPoint local = point - m_layout.topLeft();
    zwlr_virtual_pointer_v1_motion_absolute(m_connection->pointer, now(), std::uint32_t(local.x()),
                                            std::uint32_t(local.y()), std::uint32_t(m_layout.width()),
                                            std::uint32_t(m_layout.height()));
    zwlr_virtual_pointer_v1_frame(m_connection->pointer);
    return wl_display_roundtrip(m_connection->display) >= 0;
}

bool VirtualPointer::click() {
    if (!isReady()) return false;
    // Press, then release, each closed by its own frame, so they reach the compositor as two
    // separate events.
    for (const auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
        zwlr_virtual_pointer_v1_button(m_connection->pointer, now(), leftButton, state);
        zwlr_virtual_pointer_v1_frame(m_connection->pointer);
    }
    return wl_display_roundtrip(m_connection->display) >= 0;
}

} // namespace tandemo::testing
