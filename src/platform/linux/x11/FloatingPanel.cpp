#include "FloatingPanel.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tandemo::x11 {

namespace {

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

bool onX11() { return qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); }

} // namespace

CompositingManager::CompositingManager(QObject* parent) : QObject(parent) {
    if (!onX11()) return;
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return;
    // The extension answers nothing before a client has said which version it speaks.
    Reply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr),
        &std::free);
    m_selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;

    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    const Reply<xcb_intern_atom_reply_t> selection(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(name.size()), name.data()),
                              nullptr),
        &std::free);
    if (!selection) return;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i) xcb_screen_next(&screen);
    xcb_xfixes_select_selection_input(m_connection, screen.data->root, selection->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after the events are selected, so no change falls between the two.
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection->atom), nullptr),
        &std::free);
    m_running = owner && owner->owner != XCB_NONE;

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CompositingManager::readEvents);
    readEvents();
}

CompositingManager::~CompositingManager() {
    delete m_notifier;
    if (m_connection) xcb_disconnect(m_connection);
}

void CompositingManager::readEvents() {
    const bool wasRunning = m_running;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_selectionNotify)
            m_running = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->owner != XCB_NONE;
        std::free(event);
    }
    if (m_running != wasRunning) emit runningChanged();
}

FloatingPanel::FloatingPanel(QWindow& window, const CompositingManager& compositing)
    : m_window(window), m_compositing(compositing) {
    if (!onX11()) return;
    m_window.setFlag(Qt::BypassWindowManagerHint);
    connect(&compositing, &CompositingManager::runningChanged, this, &FloatingPanel::cut);
}

void FloatingPanel::setOutline(const QRegion& outline) {
    if (outline.isEmpty() || outline == m_outline) return;
    m_outline = outline;
    cut();
}

void FloatingPanel::cut() {
    if (!onX11()) return;
    // An empty mask is none: the whole window shows, its translucency drawn
    // by the compositing manager.
    m_window.setMask(m_compositing.isRunning() ? QRegion() : m_outline);
}

} // namespace tandemo::x11
