#pragma once

#include <functional>

namespace tandemo {

// What the desktop session and the system say about the application's end,
// and the means to make them wait for it. Callbacks arrive on the main thread.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    // The process is asked to end: by the session at logout, by the service
    // manager, by the terminal.
    std::function<void()> onEndRequested;
    // The computer is about to sleep. It waits, as long as the system allows,
    // while the end is held.
    std::function<void()> onSleep;

    // While held, logout, shutdown and sleep wait (within the system's limit)
    // for the application to release it. Releasing lets them go on at once.
    virtual void holdEnd(bool hold) = 0;
};

} // namespace tandemo
