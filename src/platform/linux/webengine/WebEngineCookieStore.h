#pragma once

#include "platform/CookieStore.h"

#include <QNetworkCookie>

namespace tandemo::webengine {

// Where a profile keeps its cookies on disk.
struct CookieDatabase {
    // The profile's persistent storage folder; empty for a profile that keeps nothing.
    QString folder;
    // Whether the profile keeps browser-session cookies across restarts too.
    bool keepsSessionCookies = false;
};

// A mirror of the web profile's cookies, right whether or not the engine runs.
// While no engine runs, the cookies the profile keeps on disk are the whole
// truth: they are read at start and again each time an engine has let go of
// the profile. While an engine runs, what it reports adding and removing
// keeps the mirror current. Qt WebEngine only reports changes, so the mirror
// is the only way to list cookies on demand.
class WebEngineCookieStore final : public CookieStore {
    Q_OBJECT
public:
    // Lists the cookies kept in `database` now.
    explicit WebEngineCookieStore(CookieDatabase database, QObject* parent = nullptr);

    QCoro::Task<std::vector<Cookie>> allCookies() override;

    // No engine holds the database (the last one has written it out and
    // closed it, or ended): what it holds is the truth again. Reports a change
    // when it differs from the mirror.
    void reread();

    // What the engine reports.
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);

private:
    CookieDatabase m_database;
    std::vector<QNetworkCookie> m_cookies;
};

} // namespace tandemo::webengine
