#include "EveryDesktop.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tandemo::x11 {

namespace {

constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
constexpr std::uint32_t addState = 1;
// The request comes from an ordinary application, not a pager.
constexpr std::uint32_t fromApplication = 1;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A request about `window` to the window manager, which listens on the root window.
void ask(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 4> data) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
}

} // namespace

void showOnEveryDesktop(QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.isVisible()) return;
    // Sent on Qt's own connection, so the window manager sees them after the
    // window's map request and acts on a window it already manages.
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    ask(connection, id, atom(connection, "_NET_WM_DESKTOP"), {allDesktops, fromApplication, 0, 0});
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    ask(connection, id, state,
        {addState, atom(connection, "_NET_WM_STATE_STICKY"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
         fromApplication});
    ask(connection, id, state, {addState, atom(connection, "_NET_WM_STATE_SKIP_PAGER"), 0, fromApplication});
    xcb_flush(connection);
}

} // namespace tandemo::x11
