#include "WindowList.h"

#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tandemo::x11 {

namespace {

// One property's raw items; nothing when the window or property is missing
// or has another type or format.
std::optional<std::vector<unsigned char>> readProperty(Display* display, Window window, const char* name,
                                                       Atom type, int format) {
    Atom property = XInternAtom(display, name, False);
    std::vector<unsigned char> bytes;
    long offset = 0;
    while (true) {
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 4096, False, type, &actualType, &actualFormat,
                               &count, &remaining, &data) != Success) {
            return std::nullopt;
        }
        bool matches = actualType == type && actualFormat == format;
        if (matches && data) {
            // Xlib hands out 32-bit items as longs.
            std::size_t itemSize = format == 32 ? sizeof(long) : std::size_t(format / 8);
            bytes.insert(bytes.end(), data, data + count * itemSize);
            offset += long(count * std::size_t(format) / 32);
        }
        if (data) XFree(data);
        if (!matches) return std::nullopt;
        if (remaining == 0) return bytes;
    }
}

std::vector<unsigned long> readCardinals(Display* display, Window window, const char* name, Atom type) {
    std::vector<unsigned long> values;
    if (auto bytes = readProperty(display, window, name, type, 32)) {
        values.resize(bytes->size() / sizeof(long));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<unsigned long>(reinterpret_cast<const long*>(bytes->data())[i]);
    }
    return values;
}

std::optional<QString> readTitle(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (auto bytes = readProperty(display, window, "_NET_WM_NAME", utf8, 8))
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    if (auto bytes = readProperty(display, window, "WM_NAME", XA_STRING, 8))
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    if (auto bytes = readProperty(display, window, "WM_NAME", utf8, 8))
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    return std::nullopt;
}

} // namespace

WindowList::WindowList(std::shared_ptr<Connection> connection) : m_connection(std::move(connection)) {}

std::optional<WindowList> WindowList::open() {
    auto connection = Connection::open();
    if (!connection) return std::nullopt;
    return WindowList(std::move(connection));
}

bool WindowList::hasWindowManager() const {
    Display* display = m_connection->display();
    auto check = readCardinals(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1) return false;
    auto self = readCardinals(display, check.front(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return self.size() == 1 && self.front() == check.front();
}

std::vector<ClientWindow> WindowList::clientWindows() const {
    std::vector<ClientWindow> windows;
    if (!hasWindowManager()) return windows;
    Display* display = m_connection->display();
    for (unsigned long id : readCardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW))
        if (auto window = describe(id)) windows.push_back(std::move(*window));
    return windows;
}

std::optional<ClientWindow> WindowList::activeWindow() const {
    if (!hasWindowManager()) return std::nullopt;
    Display* display = m_connection->display();
    auto active = readCardinals(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.size() != 1 || active.front() == 0) return std::nullopt;
    return describe(active.front());
}

std::optional<ClientWindow> WindowList::describe(unsigned long id) const {
    Display* display = m_connection->display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, id, &attributes)) return std::nullopt;
    ClientWindow window;
    window.id = id;
    auto pid = readCardinals(display, id, "_NET_WM_PID", XA_CARDINAL);
    if (pid.size() == 1) window.pid = qint64(pid.front());
    window.title = readTitle(display, id);
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, id, &hint)) {
        window.instanceName = QString::fromLocal8Bit(hint.res_name);
        window.className = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return window;
}

} // namespace tandemo::x11
