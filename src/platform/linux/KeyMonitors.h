#pragma once

#include "platform/KeyEvents.h"

#include <functional>
#include <map>

namespace tandemo {

// The monitors of a KeyEvents backend that learns of keys on its own, not
// from this application's windows: each event goes to the local monitors
// while one of this application's windows has the keyboard focus, and to the
// global ones otherwise, never to both.
class KeyMonitors {
public:
    // `ownWindowHasFocus` answers whether a window of this application has the
    // keyboard focus now; the default asks Qt's focus window.
    explicit KeyMonitors(std::function<bool()> ownWindowHasFocus = {});

    KeyEvents::MonitorToken addGlobal(KeyEvents::Handler handler);
    KeyEvents::MonitorToken addLocal(KeyEvents::Handler handler);
    void remove(KeyEvents::MonitorToken token);
    bool isEmpty() const { return m_global.empty() && m_local.empty(); }

    // Hands `event` to every monitor of the kind it is meant for. A handler may
    // add or remove monitors: the others still get the event unless removed.
    void deliver(const KeyEvent& event) const;

private:
    std::function<bool()> m_ownWindowHasFocus;
    std::map<KeyEvents::MonitorToken, KeyEvents::Handler> m_global;
    std::map<KeyEvents::MonitorToken, KeyEvents::Handler> m_local;
    KeyEvents::MonitorToken m_next = 1;
};

} // namespace tandemo
