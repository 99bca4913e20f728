#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>

#include <memory>

struct wl_display;

namespace tandemo::testing {

// A mouse on a Wayland compositor's seat, driven through the wlroots
// virtual-pointer protocol as a person would move and click a real one.
// Coordinates are those of the compositor's output layout.
class VirtualPointer {
public:
    // Connects to the compositor at `display` (a socket path); `layout` is
    // the bounding box of its outputs. isReady() says whether that worked.
    VirtualPointer(const QByteArray& display, QRect layout);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool isReady() const;
    // Moves to `point` and waits until the compositor has it.
    bool moveTo(QPoint point);
    // Presses and releases the left button where the pointer is, and waits
    // until the compositor has it.
    bool click();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QRect m_layout;
};

} // namespace tandemo::testing
