#pragma once

#include "platform/CookieStore.h"

namespace tandemo::fakes {

// Cookies set by the test; every change signals like the real store.
class FakeCookieStore final : public CookieStore {
public:
    QCoro::Task<std::vector<Cookie>> allCookies() override { co_return m_cookies; }

    void set(std::vector<Cookie> cookies) {
        m_cookies = std::move(cookies);
        emit cookiesChanged();
    }
    void add(Cookie cookie) {
        m_cookies.push_back(std::move(cookie));
        emit cookiesChanged();
    }
    void removeAll() { set({}); }

private:
    std::vector<Cookie> m_cookies;
};

} // namespace tandemo::fakes
