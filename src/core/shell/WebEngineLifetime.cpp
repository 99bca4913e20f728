#include "WebEngineLifetime.h"

#include "core/foundation/Config.h"
#include "platform/Preferences.h"

#include <cmath>

namespace tandemo {

WebEngineLifetime::WebEngineLifetime(const Preferences& preferences, Scheduler& scheduler,
                                     std::function<void()> release)
    : m_preferences(preferences), m_scheduler(scheduler), m_onRelease(std::move(release)) {}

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
}

void WebEngineLifetime::windowClosed() {
    m_windowShown = false;
    releaseWhenIdle();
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
    // Counted from the last moment the engine was needed.
    m_release = m_scheduler.after(*delay, [this] { m_onRelease(); });
}

} // namespace tandemo
