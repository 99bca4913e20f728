/*
 * Keeps global and local key handlers in two ordered maps that draw tokens from one counter.
 * Tokens are therefore unique across both maps, and remove can erase from both without knowing the
 * kind. deliver chooses a single map per event by asking the focus test.
 */
#include "KeyMonitors.h"

#include <QGuiApplication>

namespace tandemo {

namespace {

// The qobject_cast check stops the focus window from being asked for when the application object
// is not a GUI one.
bool qtFocusWindowIsOwn() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::focusWindow();
}

} // namespace

KeyMonitors::KeyMonitors(std::function<bool()> ownWindowHasFocus)
    : m_ownWindowHasFocus(ownWindowHasFocus ? std::move(ownWindowHasFocus) : qtFocusWindowIsOwn) {}

KeyEvents::MonitorToken KeyMonitors::addGlobal(KeyEvents::Handler handler) {
    m_global.emplace(m_next, std::move(handler));
    return m_next++;
}

KeyEvents::MonitorToken KeyMonitors::addLocal(KeyEvents::Handler handler) {
    m_local.emplace(m_next, std::move(handler));
    return m_next++;
}

void KeyMonitors::remove(KeyEvents::MonitorToken token) {
    m_global.erase(token);
    m_local.erase(token);
}

void KeyMonitors::deliver(const KeyEvent& event) const {
    const auto& monitors = m_ownWindowHasFocus() ? m_local : m_global;
    // The loop iterates over a copy, so handlers can add or remove monitors safely. Monitors added
    // during delivery miss this event, and the contains check skips those removed during it.
    const auto current = monitors;
    for (const auto& [token, handler] : current)
        if (monitors.contains(token)) handler(event);
}

} // namespace tandemo
