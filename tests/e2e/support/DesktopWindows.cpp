/*
 * Looks up and inspects the windows of an X display through one Xlib connection, opened in the
 * constructor and closed in the destructor; the queries that find or read windows answer nothing,
 * empty or false when that connection could not be opened. Lookups prefer the window manager's
 * _NET_CLIENT_LIST on the root window and fall back to walking the window tree when that list
 * cannot be read. The private helpers numbers and number read 32-bit properties such as
 * _NET_WM_PID, _NET_ACTIVE_WINDOW and _NET_WM_WINDOW_TYPE, and titleOf reads _NET_WM_NAME. The
 * public queries combine these with checks that a window is viewable. glance samples a window's
 * pixels into a small brightness grid for telling one screenful from another.
 */
#include "DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace tandemo::testing {

// m_x is null when XOpenDisplay fails. The static initialiser runs once per process, so the
// handler is set by the first DesktopWindows built. Because the handler returns 0, a request on a
// vanished window makes the Xlib call report failure instead of ending the process.
DesktopWindows::DesktopWindows(const QString& display) : m_x(XOpenDisplay(display.toLatin1().constData())) {
    // A window may go away while we look at it; Xlib's default handler would
    // end the program. Nothing else in a test process relies on it.
    static const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    (void)previous;
}

DesktopWindows::~DesktopWindows() {
    if (m_x) XCloseDisplay(m_x);
}

std::optional<DesktopWindows::Window> DesktopWindows::shown(const QByteArray& title) {
    if (!m_x) return std::nullopt;
    // The windows the window manager manages: a tray icon, embedded in the
    // tray's window, may carry its application's name too.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Asks for up to 4096 window ids. When the request fails or returns no data, the whole tree
    // below the root is searched instead.
    if (XGetWindowProperty(m_x, DefaultRootWindow(m_x), XInternAtom(m_x, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) != Success ||
        !data)
        return find(DefaultRootWindow(m_x), title);
    std::optional<Window> found;
    const auto* clients = reinterpret_cast<const ::Window*>(data);
    // Only viewable clients whose _NET_WM_NAME equals `title` byte for byte count, and the first
    // one in list order wins.
    for (unsigned long i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_x, clients[i], &attributes) && attributes.map_state == IsViewable &&
            titleOf(clients[i]) == title)
            found = clients[i];
    }
    XFree(data);
    return found;
}

std::optional<QByteArray> DesktopWindows::titleOfProcess(qint64 pid) {
    if (!m_x) return std::nullopt;
    // A window without _NET_WM_PID gets nullopt from number, which never equals the pid. The title
    // answered may be empty.
    for (unsigned long client : numbers(DefaultRootWindow(m_x), "_NET_CLIENT_LIST", XA_WINDOW, 4096)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_x, client, &attributes) && attributes.map_state == IsViewable &&
            number(client, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid))
            return titleOf(client);
    }
    return std::nullopt;
}

// Sends the WM_DELETE_WINDOW message straight to the window, as a close button does, and leaves it
// to the application to close. XFlush pushes the request out now, because no reply will be awaited
// that would flush it.
void DesktopWindows::requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x, window, False, NoEventMask, &event);
    XFlush(m_x);
}

// Depth-first. An unviewable window is dropped with its whole subtree, since none of its children
// can be viewable. A match on the window itself ends the search before its children are queried.
std::optional<DesktopWindows::Window> DesktopWindows::find(Window window, const QByteArray& title) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_x, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    if (titleOf(window) == title) return window;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_x, window, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = find(children[i], title);
    if (children) XFree(children);
    return found;
}

// Translates the window's own origin into root coordinates, so the rectangle covers the window's
// inside in screen pixels, without any frame the window manager put around it or its border.
std::optional<QRect> DesktopWindows::frameOf(Window window) {
    XWindowAttributes attributes;
    ::Window child = 0;
    int left = 0;
    int top = 0;
    if (!m_x || !XGetWindowAttributes(m_x, window, &attributes) ||
        !XTranslateCoordinates(m_x, window, DefaultRootWindow(m_x), 0, 0, &left, &top, &child))
        return std::nullopt;
    return QRect(left, top, attributes.width, attributes.height);
}

std::optional<qint64> DesktopWindows::processOf(Window window) {
    if (!m_x) return std::nullopt;
    const auto process = number(window, "_NET_WM_PID", XA_CARDINAL);
    if (!process) return std::nullopt;
    return qint64(*process);
}

std::optional<qint64> DesktopWindows::activeProcess() {
    if (!m_x) return std::nullopt;
    // A value of 0 means the window manager names no active window; that and a missing property
    // both answer nothing.
    const auto active = number(DefaultRootWindow(m_x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    const auto process = number(*active, "_NET_WM_PID", XA_CARDINAL);
    if (!process) return std::nullopt;
    return qint64(*process);
}

// Only direct children of the root are looked at, because override-redirect windows such as menus
// are left alone by the window manager and are absent from its client list.
bool DesktopWindows::popupShown(qint64 pid) {
    if (!m_x) return false;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count)) return false;
    bool shown = false;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes;
        shown = XGetWindowAttributes(m_x, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable && number(children[i], "_NET_WM_PID", XA_CARDINAL) == pid &&
                !isTooltip(children[i]);
    }
    if (children) XFree(children);
    return shown;
}

bool DesktopWindows::isTooltip(Window window) {
    // Reads up to 16 types. A window without the property has none, so it is no tooltip.
    return std::ranges::count(numbers(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16),
                              XInternAtom(m_x, "_NET_WM_WINDOW_TYPE_TOOLTIP", False)) > 0;
}

std::vector<std::uint8_t> DesktopWindows::glance(Window window) {
    XWindowAttributes attributes;
    if (!m_x || !XGetWindowAttributes(m_x, window, &attributes) || attributes.map_state != IsViewable) return {};
    // Read from the screen, where the window may stand partly off its edges.
    const ::Window root = DefaultRootWindow(m_x);
    XWindowAttributes screen;
    ::Window child = 0;
    int left = 0;
    int top = 0;
    if (!XGetWindowAttributes(m_x, root, &screen) ||
        !XTranslateCoordinates(m_x, window, root, 0, 0, &left, &top, &child))
        return {};
    // Clips the window to the screen. For example, a window at x = -100 that is 800 wide on a
    // 1920-wide screen gives right = 700 and left = 0, so width = 700.
    const int right = std::min(left + attributes.width, screen.width);
    const int bottom = std::min(top + attributes.height, screen.height);
    left = std::max(left, 0);
    top = std::max(top, 0);
    const int width = right - left;
    const int height = bottom - top;
    // At least one pixel per grid cell is needed.
    if (width < glanceColumns || height < glanceRows) return {};
    XImage* image = XGetImage(m_x, root, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // A zero mask would never shift to a set bit, so it gives 0.
        if (mask == 0) return 0UL;
        while (!(mask & 1)) {
            mask >>= 1;
            pixel >>= 1;
        }
        // Shifts mask and pixel until the mask's lowest bit is set, then scales the field to
        // 0–255. For example, mask 0xF800 shifts by 11 to 31, and a field value of 16 gives
        // 16*255/31 = 131.
        return (pixel & mask) * 255 / mask;
    };
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(glanceColumns * glanceRows));
    for (int row = 0; row < glanceRows; ++row) {
        for (int column = 0; column < glanceColumns; ++column) {
            // The middle of each cell.
            const unsigned long pixel = XGetPixel(image, (2 * column + 1) * width / (2 * glanceColumns),
                                                  (2 * row + 1) * height / (2 * glanceRows));
            // Integer luma with the Rec. 601 weights; pure white gives (299+587+114)*255/1000 =
            // 255.
            const unsigned long luma =
                (299 * channel(pixel, image->red_mask) + 587 * channel(pixel, image->green_mask) +
                 114 * channel(pixel, image->blue_mask)) /
                1000;
            samples.push_back(std::uint8_t(luma));
        }
    }
    XDestroyImage(image);
    return samples;
}

std::optional<unsigned long> DesktopWindows::number(Window window, const char* name, Atom type) {
    const std::vector<unsigned long> values = numbers(window, name, type, 1);
    // A missing property, a wrong type or a format other than 32 returns no values, so all of them
    // give nothing here.
    if (values.size() != 1) return std::nullopt;
    return values.front();
}

std::vector<unsigned long> DesktopWindows::numbers(Window window, const char* name, Atom type, long most) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units from offset 0, and the property is not deleted. Values past
    // `most` are left unread.
    if (XGetWindowProperty(m_x, window, XInternAtom(m_x, name, False), 0, most, False, type, &actualType, &format,
                           &count, &remaining, &data) != Success)
        return {};
    std::vector<unsigned long> values;
    // Any other format, such as a string property, gives an empty list.
    if (data && format == 32) {
        // Xlib hands 32-bit values over as longs.
        const auto* first = reinterpret_cast<const unsigned long*>(data);
        values.assign(first, first + count);
    }
    if (data) XFree(data);
    return values;
}

QByteArray DesktopWindows::titleOf(Window window) {
    if (!m_x) return {};
    Atom type = 0;
    int format = 0;
    unsigned long length = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(m_x, "_NET_WM_NAME", False);
    // 256 units is 1024 bytes, and a longer title is cut there. A window that has only WM_NAME and
    // no _NET_WM_NAME gets an empty title. Any type is accepted, but only 8-bit data is kept.
    if (XGetWindowProperty(m_x, window, name, 0, 256, False, AnyPropertyType, &type, &format, &length, &remaining,
                           &data) != Success)
        return {};
    QByteArray title = data && format == 8 ? QByteArray(reinterpret_cast<const char*>(data), int(length)) : QByteArray();
    if (data) XFree(data);
    return title;
}

} // namespace tandemo::testing
