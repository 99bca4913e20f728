#pragma once

#include "platform/CookieStore.h"

#include <QNetworkCookie>

class QWebEngineProfile;

namespace tandemo::webengine {

// A mirror of the web view profile's cookies: the ones the profile kept from
// earlier runs are read at start, then the cookie store's add and remove
// signals keep the mirror current. Qt WebEngine only reports changes, so the
// mirror is the only way to list cookies on demand.
class WebEngineCookieStore final : public CookieStore {
    Q_OBJECT
public:
    explicit WebEngineCookieStore(QWebEngineProfile& profile, QObject* parent = nullptr);

    QCoro::Task<std::vector<Cookie>> allCookies() override;

private:
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);

    std::vector<QNetworkCookie> m_cookies;
};

} // namespace tandemo::webengine
