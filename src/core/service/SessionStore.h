#pragma once

#include "platform/CookieStore.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace tandemo {

class Clock;
class Preferences;
class Scheduler;

// The signed-in session: the "session" cookie of the web view's cookie store for
// the service's host (or a parent domain of it). Never cached: every lookup asks
// the store again, so a sign-out is noticed by the next lookup.
class SessionStore : public QObject {
    Q_OBJECT
public:
    // Observers run as work posted to `scheduler`, never inside the cookie
    // store's own change signal.
    SessionStore(CookieStore& cookies, const Preferences& preferences, const Clock& clock,
                 Scheduler& scheduler, QObject* parent = nullptr);

    // Called in registration order, from posted work, once after every change of
    // the cookies. There is no removal.
    void addObserver(std::function<void()> observer);

    // The current session cookie's value, or nothing when signed out.
    QCoro::Task<std::optional<QString>> sessionCookie();

private:
    void notifyObservers();

    QPointer<CookieStore> m_cookies;
    const Preferences& m_preferences;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::vector<std::function<void()>> m_observers;
};

// The first cookie named exactly "session" whose domain (one leading "."
// ignored) is `host` or a whole-label parent domain of it, and that has not
// expired at `now`.
std::optional<QString> findSessionCookie(const std::vector<Cookie>& cookies, const QString& host,
                                         const QDateTime& now);

} // namespace tandemo
