#include "WebEngineCookieStore.h"

#include "log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace tandemo::webengine {

namespace {

// The engine's times: microseconds since 1601-01-01 UTC.
QDateTime fromEngineTime(qint64 microseconds) {
    return QDateTime(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc()).addMSecs(microseconds / 1000);
}

QString text(sqlite3_stmt* row, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                             sqlite3_column_bytes(row, column));
}

// The cookies an engine will load from `database`, as it will load them: not
// expired, and browser-session cookies only when the profile keeps those too.
// Read from the engine's own cookie database, the one place they can be listed.
std::vector<QNetworkCookie> cookiesKeptIn(const CookieDatabase& database) {
    if (database.folder.isEmpty()) return {};
    const QString file = QDir(database.folder).filePath(QStringLiteral("Cookies"));
    if (!QFileInfo::exists(file)) return {};
    const auto fail = [&](sqlite3* opened) {
        Log::write(QStringLiteral("cookies: cannot read %1 (%2)").arg(file, QString::fromUtf8(sqlite3_errmsg(opened))));
        return std::vector<QNetworkCookie>{};
    };

    sqlite3* opened = nullptr;
    const int openResult = sqlite3_open_v2(file.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(opened, sqlite3_close);
    if (openResult != SQLITE_OK) return fail(connection.get());
    sqlite3_busy_timeout(connection.get(), 2000);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection.get(),
                           "SELECT host_key, name, value, path, expires_utc, has_expires, is_persistent, is_secure,"
                           " is_httponly, length(encrypted_value) FROM cookies",
                           -1, &prepared, nullptr) != SQLITE_OK)
        return fail(connection.get());
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> rows(prepared, sqlite3_finalize);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<QNetworkCookie> cookies;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const bool persistent = sqlite3_column_int(rows.get(), 6) != 0;
        const bool encrypted = sqlite3_column_int(rows.get(), 9) > 0; // never written readable: only the engine can use it
        if ((!persistent && !database.keepsSessionCookies) || encrypted) continue;
        QNetworkCookie cookie(text(rows.get(), 1).toUtf8(), text(rows.get(), 2).toUtf8());
        cookie.setDomain(text(rows.get(), 0));
        cookie.setPath(text(rows.get(), 3));
        cookie.setSecure(sqlite3_column_int(rows.get(), 7) != 0);
        cookie.setHttpOnly(sqlite3_column_int(rows.get(), 8) != 0);
        if (sqlite3_column_int(rows.get(), 5) != 0) {
            cookie.setExpirationDate(fromEngineTime(sqlite3_column_int64(rows.get(), 4)));
            if (cookie.expirationDate() <= now) continue;
        }
        cookies.push_back(cookie);
    }
    if (step != SQLITE_DONE) return fail(connection.get());
    return cookies;
}

Cookie asSeenByTheApplication(const QNetworkCookie& cookie) {
    std::optional<QDateTime> expires;
    if (!cookie.isSessionCookie()) expires = cookie.expirationDate().toUTC();
    return Cookie{QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()), cookie.domain(), expires};
}

// Whether the two lists hold the same cookies, in any order, as the application sees them.
bool sameCookies(const std::vector<QNetworkCookie>& a, const std::vector<QNetworkCookie>& b) {
    return std::is_permutation(a.begin(), a.end(), b.begin(), b.end(), [](const QNetworkCookie& x, const QNetworkCookie& y) {
        return x.hasSameIdentifier(y) && asSeenByTheApplication(x) == asSeenByTheApplication(y);
    });
}

} // namespace

WebEngineCookieStore::WebEngineCookieStore(CookieDatabase database, QObject* parent)
    : CookieStore(parent), m_database(std::move(database)), m_cookies(cookiesKeptIn(m_database)) {}

void WebEngineCookieStore::reread() {
    std::vector<QNetworkCookie> kept = cookiesKeptIn(m_database);
    const bool changed = !sameCookies(kept, m_cookies);
    m_cookies = std::move(kept);
    if (changed) emit cookiesChanged();
}

QCoro::Task<std::vector<Cookie>> WebEngineCookieStore::allCookies() {
    std::vector<Cookie> cookies;
    cookies.reserve(m_cookies.size());
    for (const QNetworkCookie& cookie : m_cookies) cookies.push_back(asSeenByTheApplication(cookie));
    co_return cookies;
}

void WebEngineCookieStore::added(const QNetworkCookie& cookie) {
    // A cookie with the same name, domain and path replaces the one stored.
    auto same = std::find_if(m_cookies.begin(), m_cookies.end(),
                             [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    if (same == m_cookies.end()) m_cookies.push_back(cookie);
    else if (asSeenByTheApplication(*same) == asSeenByTheApplication(cookie)) return; // loaded again, unchanged
    else *same = cookie;
    emit cookiesChanged();
}

void WebEngineCookieStore::removed(const QNetworkCookie& cookie) {
    if (std::erase_if(m_cookies, [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); }) > 0)
        emit cookiesChanged();
}

} // namespace tandemo::webengine
