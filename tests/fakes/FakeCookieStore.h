#pragma once

#include "platform/CookieStore.h"

namespace tandemo::fakes {

// Cookies set by the test; every change signals like the real store.
class FakeCookieStore final : public CookieStore {
public:
    QCoro::Task<std::vector<Cookie>> allCookies() override {
        std::vector<Cookie> copy = m_cookies; // co_return of a member would move it out
        co_return copy;
    }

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
