#include "X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tandemo::x11 {

namespace {

// Xlib's default handler ends the process; a failed request here is answered
// as a failure by the call that made it.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }

} // namespace

std::shared_ptr<Connection> Connection::open() {
    static const bool handlerInstalled = [] {
        XSetErrorHandler(ignoreProtocolError);
        return true;
    }();
    (void)handlerInstalled;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::shared_ptr<Connection>(new Connection(display));
}

Connection::~Connection() { XCloseDisplay(m_display); }

int Connection::fileDescriptor() const { return ConnectionNumber(m_display); }

bool Connection::hasRawKeyEvents(int* opcode) const {
    int major = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &major, &firstEvent, &firstError)) return false;
    int versionMajor = 2, versionMinor = 1;
    if (XIQueryVersion(m_display, &versionMajor, &versionMinor) != Success) return false;
    if (versionMajor < 2 || (versionMajor == 2 && versionMinor < 1)) return false;
    if (opcode) *opcode = major;
    return true;
}

bool Connection::hasKeySynthesis() const {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor);
}

} // namespace tandemo::x11
