#pragma once

#include "platform/Clock.h"

#include <functional>
#include <optional>

namespace tandemo {

class Preferences;

// When the web engine behind the main window may be let go. The engine (the
// page, its profile and the browser's processes) costs hundreds of megabytes
// and is wanted only while the window shows or a download runs: once the
// window has been closed for the release delay with no download running,
// `release` runs. Showing the window starts the engine again (the window does
// that itself).
class WebEngineLifetime {
public:
    static constexpr Duration defaultReleaseDelay = std::chrono::minutes(2);

    WebEngineLifetime(const Preferences& preferences, Scheduler& scheduler, std::function<void()> release);

    void windowShown();
    void windowClosed();
    void downloadStarted();
    void downloadFinished();

    // True while a release waits for its moment.
    bool isReleasePending() const { return m_release.isActive(); }

    // The "webApp.releaseDelay" preference: a number of seconds (0 lets go at
    // once); absent or not a number, two minutes; negative, never.
    static std::optional<Duration> releaseDelay(const Preferences& preferences);

private:
    // Schedules the release once nothing needs the engine any more.
    void releaseWhenIdle();

    const Preferences& m_preferences;
    Scheduler& m_scheduler;
    std::function<void()> m_onRelease;
    // Nothing is let go before something needed the engine: a close or a
    // finished download comes first.
    bool m_windowShown = false;
    int m_downloads = 0;
    ScheduledWork m_release;
};

} // namespace tandemo
