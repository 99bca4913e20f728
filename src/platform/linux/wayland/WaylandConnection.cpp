/*
 * Opens a Wayland client connection, records the compositor's globals as the registry announces
 * and withdraws them, binds the first seat as soon as it appears, and feeds arriving events to
 * libwayland when Qt's socket notifier fires. Opening needs two round trips: the first brings the
 * globals and the seat bind is sent while handling them, and the second settles that bind. Any
 * failed flush, round trip or dispatch marks the connection lost a single time, which disables the
 * notifier and emits lost; after that, flush, roundtrip and dispatchArrived do nothing.
 */
#include "WaylandConnection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <poll.h>

#include <wayland-client.h>

namespace tandemo::wayland {

const wl_registry_listener Connection::registryListener{&Connection::announce, &Connection::withdraw};

std::shared_ptr<Connection> Connection::open(const QByteArray& name) {
    // An empty name passes null, so libwayland falls back to $WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!display) return nullptr;
    std::shared_ptr<Connection> connection(new Connection(display));
    // Two round trips: the globals, then the seat bound while learning them.
    if (!connection->roundtrip() || !connection->roundtrip()) return nullptr;
    return connection;
}

Connection::Connection(wl_display* display) : m_display(display) {
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // Watching the display's fd lets the Qt event loop call dispatchArrived whenever the
    // compositor has sent something.
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Connection::dispatchArrived);
}

Connection::~Connection() {
    // The notifier goes first, so it stops watching the fd before wl_display_disconnect closes it.
    m_notifier.reset();
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

void Connection::announce(void* self, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* connection = static_cast<Connection*>(self);
    connection->m_globals.push_back({name, QString::fromLatin1(interface), version});
    // Only the first seat is bound, and at version 1.
    if (!connection->m_seat && connection->m_globals.back().interface == QLatin1String(wl_seat_interface.name))
        connection->m_seat = static_cast<wl_seat*>(connection->bind(wl_seat_interface, 1));
}

void Connection::withdraw(void* self, wl_registry*, std::uint32_t name) {
    auto* connection = static_cast<Connection*>(self);
    // Only the record goes; a seat already bound from this global stays bound.
    std::erase_if(connection->m_globals, [name](const Global& global) { return global.name == name; });
}

QStringList Connection::interfaces() const {
    QStringList names;
    for (const Global& global : m_globals) names << global.interface;
    return names;
}

bool Connection::offers(const char* interface) const {
    return std::any_of(m_globals.begin(), m_globals.end(),
                       [interface](const Global& global) { return global.interface == QLatin1String(interface); });
}

void* Connection::bind(const wl_interface& interface, std::uint32_t version) {
    for (const Global& global : m_globals)
        if (global.interface == QLatin1String(interface.name))
            return wl_registry_bind(m_registry, global.name, &interface, std::min(version, global.version));
    return nullptr;
}

void Connection::flush() {
    // EAGAIN means the socket buffer is full; the unsent requests stay queued for a later flush,
    // so that is not a loss.
    if (!m_lost) markLostIf(wl_display_flush(m_display) < 0 && errno != EAGAIN);
}

bool Connection::roundtrip() {
    if (!m_lost) markLostIf(wl_display_roundtrip(m_display) < 0);
    return !m_lost;
}

void Connection::dispatchArrived() {
    if (m_lost) return;
    // Another call may have read the events the notifier announced: read only
    // what is there, never wait.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) return markLostIf(true);
    }
    wl_display_flush(m_display);
    pollfd waiting{wl_display_get_fd(m_display), POLLIN, 0};
    // A zero timeout checks readability without blocking.
    if (::poll(&waiting, 1, 0) > 0) {
        if (wl_display_read_events(m_display) < 0) return markLostIf(true);
    } else {
        // Releases the read intent taken by prepare_read, so other readers are not kept waiting
        // for it.
        wl_display_cancel_read(m_display);
    }
    markLostIf(wl_display_dispatch_pending(m_display) < 0);
}

void Connection::markLostIf(bool failed) {
    // Only the first failure disables the notifier and emits lost.
    if (!failed || m_lost) return;
    m_lost = true;
    m_notifier->setEnabled(false);
    emit lost();
}

} // namespace tandemo::wayland
