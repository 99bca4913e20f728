/*
 * Watches key events through KeyEvents and turns them into the four callbacks that steer a take.
 * install registers one handler as both a global and a local monitor, after removing any earlier
 * ones, and keeps the tokens it was granted. handle tracks from flagsChanged events whether the
 * chosen key is down: a change of that key calls onPress or onRelease, and a change of another
 * modifier while it is down calls onOtherKey. Any keyDown calls onEscape for Escape and onOtherKey
 * otherwise.
 */
#include "HotkeyMonitor.h"

#include "core/foundation/Config.h"

#include <QPointer>

namespace tandemo {

HotkeyMonitor::HotkeyMonitor(KeyEvents& keyEvents, const Preferences& preferences, const PlatformTerms& terms,
                             QObject* parent)
    : QObject(parent), m_keyEvents(keyEvents), m_preferences(preferences), m_terms(terms) {}

HotkeyMonitor::~HotkeyMonitor() { uninstall(); }

void HotkeyMonitor::install() {
    uninstall();
    QPointer<HotkeyMonitor> self(this);
    auto handler = [self](const KeyEvent& event) {
        if (self) self->handle(event);
    };
    // A monitor that cannot be added yields no token and is skipped, so a reinstall may succeed
    // where an earlier one did not.
    for (auto token : {m_keyEvents.addGlobalMonitor(handler), m_keyEvents.addLocalMonitor(handler)})
        if (token) m_monitors.push_back(*token);
}

void HotkeyMonitor::uninstall() {
    for (auto token : m_monitors) m_keyEvents.removeMonitor(token);
    m_monitors.clear();
    // After a reinstall the key counts as up, so the next flag change that shows it down is a
    // fresh press.
    m_isDown = false;
}

void HotkeyMonitor::handle(const KeyEvent& event) {
    switch (event.type) {
    case KeyEvent::Type::flagsChanged: {
        // The choice is read on each event, so a changed key preference takes effect without
        // waiting for a reinstall.
        const HotkeyChoice choice = HotkeyChoice::current(m_preferences, m_terms);
        if (event.keyCode == choice.keyCode()) {
            const bool down = (event.modifierFlags & choice.flagMask()) == choice.flagMask();
            // Requiring every bit of the mask, then ignoring flag events that repeat the current
            // state, keeps one press from firing onPress twice.
            if (down == m_isDown) return;
            m_isDown = down;
            call(down ? onPress : onRelease);
        } else if (m_isDown) {
            call(onOtherKey);
        }
        return;
    }
    case KeyEvent::Type::keyDown: call(event.keyCode == KeyCode::escape ? onEscape : onOtherKey); return;
    }
}

} // namespace tandemo
