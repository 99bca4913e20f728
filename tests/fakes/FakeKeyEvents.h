#pragma once

#include "platform/KeyEvents.h"

#include <map>

namespace tandemo::fakes {

// Key events injected by the test; the global monitor can be refused as the
// platform does without the permission to watch the keyboard.
class FakeKeyEvents final : public KeyEvents {
public:
    bool refuseGlobal = false;

    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override {
        if (refuseGlobal) return std::nullopt;
        return add(m_global, std::move(handler));
    }
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override { return add(m_local, std::move(handler)); }
    void removeMonitor(MonitorToken token) override {
        m_global.erase(token);
        m_local.erase(token);
    }
    void setEscapeWanted(bool wanted) override { escapeWanted = wanted; }
    // What the application last said of Escape.
    bool escapeWanted = false;

    // An event meant for another application.
    void sendGlobal(const KeyEvent& event) { deliver(m_global, event); }
    // An event meant for one of the application's own windows.
    void sendLocal(const KeyEvent& event) { deliver(m_local, event); }
    void flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
        sendGlobal({KeyEvent::Type::flagsChanged, keyCode, flags});
    }
    void keyDown(std::uint16_t keyCode) { sendGlobal({KeyEvent::Type::keyDown, keyCode, 0}); }

    std::size_t globalCount() const { return m_global.size(); }
    std::size_t localCount() const { return m_local.size(); }
    int installs() const { return m_installs; }

private:
    MonitorToken add(std::map<MonitorToken, Handler>& monitors, Handler handler) {
        ++m_installs;
        monitors.emplace(++m_next, std::move(handler));
        return m_next;
    }
    // As the platform does: the monitors there are when delivery starts, less
    // any that a handler removes meanwhile (a handler may reinstall them).
    static void deliver(const std::map<MonitorToken, Handler>& monitors, const KeyEvent& event) {
        auto copy = monitors;
        for (auto& [token, handler] : copy)
            if (monitors.contains(token)) handler(event);
    }

    MonitorToken m_next = 0;
    int m_installs = 0;
    std::map<MonitorToken, Handler> m_global;
    std::map<MonitorToken, Handler> m_local;
};

} // namespace tandemo::fakes
