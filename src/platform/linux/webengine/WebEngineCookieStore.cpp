#include "WebEngineCookieStore.h"

#include "log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <sqlite3.h>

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

// The cookies the engine will load from the profile's folder, as it will load
// them: not expired, and browser-session cookies only when the profile keeps
// those too. Read from the engine's own cookie database, the one place they
// can be listed; it may be reading the file at the same moment.
std::vector<QNetworkCookie> cookiesKeptBy(const QWebEngineProfile& profile) {
    if (profile.isOffTheRecord() || profile.persistentCookiesPolicy() == QWebEngineProfile::NoPersistentCookies)
        return {};
    const QString file = QDir(profile.persistentStoragePath()).filePath(QStringLiteral("Cookies"));
    if (!QFileInfo::exists(file)) return {};
    const auto fail = [&](sqlite3* database) {
        Log::write(QStringLiteral("cookies: cannot read %1 (%2)").arg(file, QString::fromUtf8(sqlite3_errmsg(database))));
        return std::vector<QNetworkCookie>{};
    };

    sqlite3* opened = nullptr;
    const int openResult = sqlite3_open_v2(file.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database(opened, sqlite3_close);
    if (openResult != SQLITE_OK) return fail(database.get());
    sqlite3_busy_timeout(database.get(), 2000);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(database.get(),
                           "SELECT host_key, name, value, path, expires_utc, has_expires, is_persistent, is_secure,"
                           " is_httponly, length(encrypted_value) FROM cookies",
                           -1, &prepared, nullptr) != SQLITE_OK)
        return fail(database.get());
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> rows(prepared, sqlite3_finalize);

    const bool keepsSessionCookies = profile.persistentCookiesPolicy() == QWebEngineProfile::ForcePersistentCookies;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<QNetworkCookie> cookies;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const bool persistent = sqlite3_column_int(rows.get(), 6) != 0;
        const bool encrypted = sqlite3_column_int(rows.get(), 9) > 0; // never written readable: only the engine can use it
        if ((!persistent && !keepsSessionCookies) || encrypted) continue;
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
    if (step != SQLITE_DONE) return fail(database.get());
    return cookies;
}

} // namespace

WebEngineCookieStore::WebEngineCookieStore(QWebEngineProfile& profile, QObject* parent) : CookieStore(parent) {
    QWebEngineCookieStore& store = *profile.cookieStore();
    connect(&store, &QWebEngineCookieStore::cookieAdded, this, &WebEngineCookieStore::added);
    connect(&store, &QWebEngineCookieStore::cookieRemoved, this, &WebEngineCookieStore::removed);
    store.loadAllCookies();
    for (const QNetworkCookie& cookie : cookiesKeptBy(profile)) added(cookie);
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
