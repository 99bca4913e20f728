#pragma once

#include "platform/KeyEvents.h"

#include <QObject>

#include <functional>
#include <vector>

namespace tandemo {

class PlatformTerms;
class Preferences;

// Watches the keyboard everywhere for the chosen dictation key and reports it
// going down and up, other keys, and Escape. It only observes events.
class HotkeyMonitor : public QObject {
    Q_OBJECT
public:
    // The key is the stored choice, or the platform's default (`terms`).
    HotkeyMonitor(KeyEvents& keyEvents, const Preferences& preferences, const PlatformTerms& terms,
                  QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    std::function<void()> onPress;
    std::function<void()> onRelease;
    // Another key was typed, or another modifier changed while the key is down.
    std::function<void()> onOtherKey;
    std::function<void()> onEscape;

    // Removes the installed monitors and installs a global and a local one.
    void install();
    // Removes every monitor and forgets whether the key is down.
    void uninstall();

    // Tells the key source whether Escape matters now.
    void setEscapeWanted(bool wanted) { m_keyEvents.setEscapeWanted(wanted); }

    bool isDown() const { return m_isDown; }
    // The monitors' handler; the dictation key is read from the preferences
    // afresh for every event.
    void handle(const KeyEvent& event);

private:
    static void call(const std::function<void()>& callback) {
        if (callback) callback();
    }

    KeyEvents& m_keyEvents;
    const Preferences& m_preferences;
    const PlatformTerms& m_terms;
    std::vector<KeyEvents::MonitorToken> m_monitors;
    bool m_isDown = false;
};

} // namespace tandemo
