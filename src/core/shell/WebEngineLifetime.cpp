#include "WebEngineLifetime.h"

#include "core/foundation/Config.h"
#include "platform/Preferences.h"

#include <algorithm>
#include <cmath>

namespace tandemo {

WebEngineLifetime::WebEngineLifetime(const Preferences& preferences, Scheduler& scheduler, Engine engine)
    : m_preferences(preferences), m_scheduler(scheduler), m_engine(std::move(engine)) {}

std::optional<Duration> WebEngineLifetime::releaseDelay(const Preferences& preferences) {
    const auto stored = preferences.value(PreferenceKey::webAppReleaseDelay);
    std::optional<double> seconds;
    if (stored) {
        if (const auto* whole = std::get_if<qint64>(&*stored)) seconds = double(*whole);
        if (const auto* fraction = std::get_if<double>(&*stored); fraction && std::isfinite(*fraction))
            seconds = *fraction;
    }
    if (!seconds) return defaultReleaseDelay;
    if (*seconds < 0) return std::nullopt;
    return Duration(std::llround(*seconds * 1000));
}

void WebEngineLifetime::windowShown() {
    m_windowShown = true;
    m_release.cancel();
    m_anticipation.cancel();
}

void WebEngineLifetime::windowClosed() {
    m_windowShown = false;
    releaseWhenIdle();
}

void WebEngineLifetime::windowMayBeWanted() {
    if (m_windowShown) return;
    // Never kept unneeded longer than the setting allows: with 0, nothing is prepared.
    const auto delay = releaseDelay(m_preferences);
    const Duration waiting = delay ? std::min(*delay, anticipation) : anticipation;
    if (waiting <= Duration::zero()) return;
    m_engine.prepare();
    m_anticipation = m_scheduler.after(waiting, [this] {
        // A release already counting down (the window closed a moment ago) keeps its own time.
        if (!m_release.isActive()) releaseUnlessNeeded();
    });
}

void WebEngineLifetime::windowNotWanted() {
    if (!m_anticipation.isActive()) return;
    m_anticipation.cancel();
    if (!m_release.isActive()) releaseUnlessNeeded();
}

void WebEngineLifetime::downloadStarted() {
    ++m_downloads;
    m_release.cancel();
}

void WebEngineLifetime::downloadFinished() {
    if (m_downloads > 0) --m_downloads;
    releaseWhenIdle();
}

void WebEngineLifetime::releaseWhenIdle() {
    if (m_windowShown || m_downloads > 0) return;
    // Read now, so a changed setting counts from the next close.
    const auto delay = releaseDelay(m_preferences);
    if (!delay) return;
    // Counted from the last moment the engine was needed; one falling due
    // while the window may still be wanted waits for that to end.
    m_release = m_scheduler.after(*delay, [this] {
        if (!m_anticipation.isActive()) m_engine.release();
    });
}

void WebEngineLifetime::releaseUnlessNeeded() {
    if (m_windowShown || m_downloads > 0 || !releaseDelay(m_preferences)) return;
    m_engine.release();
}

} // namespace tandemo
