#include "WebEngineCookieStore.h"

#include <QWebEngineCookieStore>

namespace tandemo::webengine {

WebEngineCookieStore::WebEngineCookieStore(QWebEngineCookieStore& store, QObject* parent) : CookieStore(parent) {
    connect(&store, &QWebEngineCookieStore::cookieAdded, this, &WebEngineCookieStore::added);
    connect(&store, &QWebEngineCookieStore::cookieRemoved, this, &WebEngineCookieStore::removed);
    store.loadAllCookies();
}

QCoro::Task<std::vector<Cookie>> WebEngineCookieStore::allCookies() {
    std::vector<Cookie> cookies;
    cookies.reserve(m_cookies.size());
    for (const QNetworkCookie& c : m_cookies) {
        std::optional<QDateTime> expires;
        if (!c.isSessionCookie()) expires = c.expirationDate().toUTC();
        cookies.push_back(Cookie{QString::fromUtf8(c.name()), QString::fromUtf8(c.value()), c.domain(), expires});
    }
    co_return cookies;
}

void WebEngineCookieStore::added(const QNetworkCookie& cookie) {
    // A cookie with the same name, domain and path replaces the one stored.
    auto same = std::find_if(m_cookies.begin(), m_cookies.end(),
                             [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    if (same != m_cookies.end()) *same = cookie;
    else m_cookies.push_back(cookie);
    emit cookiesChanged();
}

void WebEngineCookieStore::removed(const QNetworkCookie& cookie) {
    std::erase_if(m_cookies, [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    emit cookiesChanged();
}

} // namespace tandemo::webengine
