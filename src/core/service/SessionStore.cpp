/*
 * Looks up the signed-in session cookie on demand and passes cookie-store changes on to observers.
 * Each cookiesChanged signal becomes work posted to the scheduler. That work calls notifyObservers
 * only if this store still exists. sessionCookie takes the host from the configured base URL,
 * awaits every cookie, and filters them with findSessionCookie at the clock's current time.
 */
#include "SessionStore.h"

#include "core/foundation/Config.h"
#include "platform/Clock.h"

namespace tandemo {

SessionStore::SessionStore(CookieStore& cookies, const Preferences& preferences, const Clock& clock,
                           Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_cookies(&cookies), m_preferences(preferences), m_clock(clock), m_scheduler(scheduler) {
    connect(&cookies, &CookieStore::cookiesChanged, this, [this] {
        m_scheduler.post([self = QPointer<SessionStore>(this)] {
            if (self) self->notifyObservers();
        });
    });
}

void SessionStore::addObserver(std::function<void()> observer) { m_observers.push_back(std::move(observer)); }

void SessionStore::notifyObservers() {
    // An observer may register another one; that one waits for the next change.
    const auto observers = m_observers;
    for (const auto& observer : observers) observer();
}

QCoro::Task<std::optional<QString>> SessionStore::sessionCookie() {
    const QPointer<SessionStore> self(this);
    const QString host = Config::baseURL(m_preferences).host();
    // m_cookies is a QPointer, so a cookie store that has been destroyed reads as signed out.
    if (!m_cookies) co_return std::nullopt;
    const std::vector<Cookie> cookies = co_await m_cookies->allCookies();
    // This object may be destroyed while the cookie list is awaited, so its members are not
    // touched after that.
    if (!self) co_return std::nullopt;
    co_return findSessionCookie(cookies, host, m_clock.now());
}

std::optional<QString> findSessionCookie(const std::vector<Cookie>& cookies, const QString& host,
                                         const QDateTime& now) {
    for (const Cookie& cookie : cookies) {
        if (cookie.name != QLatin1String("session")) continue;
        const QString domain = cookie.domain.startsWith(QLatin1Char('.')) ? cookie.domain.mid(1) : cookie.domain;
        // For host "app.example.com", the domain "example.com" matches through the ".example.com"
        // suffix, but "ample.com" does not, because the match must start at a label boundary.
        if (domain != host && !host.endsWith(QLatin1Char('.') + domain)) continue;
        // A cookie with no expiry always passes. One expiring exactly at `now` still passes,
        // because the comparison is strict.
        if (cookie.expires && *cookie.expires < now) continue;
        return cookie.value;
    }
    return std::nullopt;
}

} // namespace tandemo
