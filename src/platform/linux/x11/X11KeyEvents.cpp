#include "X11KeyEvents.h"

#include "X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tandemo::x11 {

bool inputFocusIsIn(Display* display, const std::vector<unsigned long>& windows) {
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    const Window root = DefaultRootWindow(display);
    // Up from the focused window: a toolkit may focus a window inside its top-level one.
    for (Window window = focus; window != None && window != PointerRoot && window != root;) {
        if (std::find(windows.begin(), windows.end(), window) != windows.end()) return true;
        Window rootOfTree = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootOfTree, &parent, &children, &count)) return false;
        if (children) XFree(children);
        window = parent;
    }
    return false;
}

X11KeyEvents::X11KeyEvents(std::function<bool()> ownWindowHasFocus, QObject* parent)
    : QObject(parent), m_ownWindowHasFocus(std::move(ownWindowHasFocus)) {
    if (!m_ownWindowHasFocus) m_ownWindowHasFocus = [this] { return inputFocusIsInOwnWindow(); };
}

bool X11KeyEvents::inputFocusIsInOwnWindow() const {
    if (!m_connection || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    std::vector<unsigned long> own;
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle()) own.push_back(window->winId());
    return inputFocusIsIn(m_connection->display(), own);
}

X11KeyEvents::~X11KeyEvents() {
    // The notifier goes before the connection whose descriptor it watches.
    m_notifier.reset();
    m_connection.reset();
}

std::optional<KeyEvents::MonitorToken> X11KeyEvents::addGlobalMonitor(Handler handler) {
    if (!m_connection && !startRawEvents()) return std::nullopt;
    // Keys typed before this moment go to the monitors there were then (from
    // inside a handler, the keys still queued came after the one it handles).
    if (m_readingDepth == 0) {
        XSync(m_connection->display(), False);
        readRawEvents();
    }
    MonitorToken token = m_nextToken++;
    m_globalMonitors.add(token, std::move(handler));
    return token;
}

std::optional<KeyEvents::MonitorToken> X11KeyEvents::addLocalMonitor(Handler handler) {
    if (m_localMonitors.empty() && !m_ownWindowKeys.start()) return std::nullopt;
    MonitorToken token = m_nextToken++;
    m_localMonitors.add(token, std::move(handler));
    return token;
}

void X11KeyEvents::removeMonitor(MonitorToken token) {
    // The raw event connection stays open: monitors are reinstalled in a
    // handler, and keys typed while a connection reopened would be lost.
    m_globalMonitors.remove(token);
    if (m_localMonitors.remove(token) && m_localMonitors.empty()) m_ownWindowKeys.stop();
}

bool X11KeyEvents::startRawEvents() {
    m_connection = Connection::open();
    if (!m_connection || !m_connection->hasRawKeyEvents(&m_xinputOpcode)) {
        m_connection.reset();
        return false;
    }
    Display* display = m_connection->display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);

    m_globalKeys.reset();
    m_notifier = std::make_unique<QSocketNotifier>(m_connection->fileDescriptor(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11KeyEvents::readRawEvents);
    readRawEvents();
    return true;
}

void X11KeyEvents::readRawEvents() {
    if (!m_connection) return;
    // Reading may nest (a handler that runs an event loop); each level reads on.
    ++m_readingDepth;
    Display* display = m_connection->display();
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xinputOpcode || !XGetEventData(display, cookie))
            continue;
        std::optional<KeyEvent> translated;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            unsigned long keysym = XkbKeycodeToKeysym(display, ::KeyCode(raw->detail), 0, 0);
            // The state is tracked even for events left to the local monitors.
            translated = m_globalKeys.translate(keysym, cookie->evtype == XI_RawKeyPress);
        }
        XFreeEventData(display, cookie);
        if (translated && !m_ownWindowHasFocus()) m_globalMonitors.deliver(*translated);
    }
    --m_readingDepth;
}

} // namespace tandemo::x11
