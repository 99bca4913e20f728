#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_registry_listener;
struct wl_seat;

class QSocketNotifier;

namespace tandemo::wayland {

// A client connection of this application's own to the Wayland compositor
// named by $WAYLAND_DISPLAY, beside the one Qt keeps for the windows: the
// backends that set the clipboard and type the paste chord talk through it.
// The Qt event loop watches it, so event handlers run on the main thread.
// Requests are sent when a backend flushes them; a connection the compositor
// closed stays lost (backends then do nothing).
class Connection final : public QObject {
    Q_OBJECT
public:
    // Connects to the compositor of `display` (a socket name or path; that of
    // $WAYLAND_DISPLAY when empty) and learns its globals. Nothing without a
    // compositor to talk to.
    static std::shared_ptr<Connection> open(const QByteArray& display = {});
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return m_display; }
    bool isLost() const { return m_lost; }

    // The interface names of the compositor's globals, in the order announced.
    QStringList interfaces() const;
    bool offers(const char* interface) const;
    // Binds the first global of `interface` at `version`, or at the version the
    // compositor offers when that is lower. Nothing when it offers none.
    void* bind(const wl_interface& interface, std::uint32_t version);
    // The first seat; nothing when the compositor has none.
    wl_seat* seat() const { return m_seat; }

    // Sends the requests made so far.
    void flush();
    // Sends the requests made so far and waits until the compositor has
    // answered them all, handling every event that came. False once lost.
    bool roundtrip();
    // Handles the events that have arrived, without waiting for more.
    void dispatchArrived();

signals:
    // The compositor closed the connection or sent a protocol error.
    void lost();

private:
    struct Global {
        std::uint32_t name;
        QString interface;
        std::uint32_t version;
    };

    static const wl_registry_listener registryListener;

    explicit Connection(wl_display* display);
    void markLostIf(bool failed);
    static void announce(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void withdraw(void* self, wl_registry* registry, std::uint32_t name);

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_lost = false;
};

} // namespace tandemo::wayland
