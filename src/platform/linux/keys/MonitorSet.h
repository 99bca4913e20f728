#pragma once

#include "platform/KeyEvents.h"

#include <map>

namespace tandemo::keys {

// The handlers of one kind of key monitor, by token. Delivery calls the
// handlers there are when it starts, in token order, skipping any that an
// earlier handler removed: a handler may add or remove monitors.
class MonitorSet {
public:
    void add(KeyEvents::MonitorToken token, KeyEvents::Handler handler) { m_handlers.emplace(token, std::move(handler)); }
    bool remove(KeyEvents::MonitorToken token) { return m_handlers.erase(token) > 0; }
    bool empty() const { return m_handlers.empty(); }
    void deliver(const KeyEvent& event) const {
        const std::map<KeyEvents::MonitorToken, KeyEvents::Handler> current = m_handlers;
        for (const auto& [token, handler] : current)
            if (m_handlers.contains(token)) handler(event);
    }

private:
    std::map<KeyEvents::MonitorToken, KeyEvents::Handler> m_handlers;
};

} // namespace tandemo::keys
