#pragma once

#include "platform/Clock.h"

#include <functional>
#include <optional>

namespace tandemo {

class Preferences;

// When the web engine behind the main window may be let go. The engine (the
// page, its profile and the browser's processes) costs hundreds of megabytes
// and is wanted only while the window shows or a download runs: once the
// window has been closed for the release delay with no download running, it
// is released. Showing the window starts the engine again (the window does
// that itself); starting it takes most of a second, so when the user may be
// on the way to the window (the status menu opened) it is prepared ahead,
// hidden, and let go again when the user goes elsewhere or the window does
// not follow soon.
class WebEngineLifetime {
public:
    static constexpr Duration defaultReleaseDelay = std::chrono::minutes(2);
    // How long an engine prepared ahead waits for the window, at most.
    static constexpr Duration anticipation = std::chrono::seconds(30);

    struct Engine {
        // Starts the engine with the window hidden, when none runs.
        std::function<void()> prepare;
        std::function<void()> release;
    };

    WebEngineLifetime(const Preferences& preferences, Scheduler& scheduler, Engine engine);

    void windowShown();
    void windowClosed();
    // The user may open the window in a moment.
    void windowMayBeWanted();
    // The user went elsewhere without opening it: an engine prepared for it goes now.
    void windowNotWanted();
    void downloadStarted();
    void downloadFinished();

    // True while a release waits for its moment.
    bool isReleasePending() const { return m_release.isActive() || m_anticipation.isActive(); }

    // The "webApp.releaseDelay" preference: a number of seconds (0 lets go at
    // once); absent or not a number, two minutes; negative, never.
    static std::optional<Duration> releaseDelay(const Preferences& preferences);

private:
    // Schedules the release once nothing needs the engine any more.
    void releaseWhenIdle();
    void releaseUnlessNeeded();

    const Preferences& m_preferences;
    Scheduler& m_scheduler;
    Engine m_engine;
    // Nothing is let go before something needed the engine: a close, a
    // finished download or a preparation comes first.
    bool m_windowShown = false;
    int m_downloads = 0;
    ScheduledWork m_release;
    // While an engine prepared ahead waits for the window: no release until it ends.
    ScheduledWork m_anticipation;
};

} // namespace tandemo
