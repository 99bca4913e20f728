#pragma once

#include "platform/CookieStore.h"

#include <QNetworkCookie>

class QWebEngineCookieStore;

namespace tandemo::webengine {

// A mirror of the web view profile's cookie store: every cookie is loaded at
// start, then the store's add and remove signals keep the mirror current.
// Qt WebEngine only reports changes, so the mirror is the only way to list
// cookies on demand.
class WebEngineCookieStore final : public CookieStore {
    Q_OBJECT
public:
    explicit WebEngineCookieStore(QWebEngineCookieStore& store, QObject* parent = nullptr);

    QCoro::Task<std::vector<Cookie>> allCookies() override;

private:
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);

    std::vector<QNetworkCookie> m_cookies;
};

} // namespace tandemo::webengine
