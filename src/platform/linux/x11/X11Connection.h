#pragma once

#include <QString>

#include <memory>

// Xlib's Display, without pulling Xlib's macros into every includer.
struct _XDisplay;

namespace tandemo::x11 {

// One Xlib connection to the X server named by $DISPLAY, closed with the
// object. Protocol errors (a window that vanished between two requests) are
// reported as failed calls, never by ending the process.
class Connection {
public:
    // Nothing when there is no X server to talk to.
    static std::shared_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* display() const { return m_display; }
    // The file descriptor whose readability announces events.
    int fileDescriptor() const;

    // XInput 2.1 or later: raw key events that keep coming while another
    // client holds a grab. `opcode` receives the extension's major opcode.
    bool hasRawKeyEvents(int* opcode = nullptr) const;
    // The XTEST extension, which synthesises key events.
    bool hasKeySynthesis() const;

private:
    explicit Connection(_XDisplay* display) : m_display(display) {}
    _XDisplay* m_display;
};

} // namespace tandemo::x11
