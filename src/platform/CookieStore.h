#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace tandemo {

struct Cookie {
    QString name;
    QString value;
    // As the server set it, possibly with a leading ".".
    QString domain;
    // Nothing for a browser-session cookie.
    std::optional<QDateTime> expires;

    bool operator==(const Cookie&) const = default;
};

// The web view's cookie store, seen from the application.
class CookieStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CookieStore() override = default;

    // Every cookie, in the store's own order. Answers on the main thread.
    virtual QCoro::Task<std::vector<Cookie>> allCookies() = 0;

signals:
    // Some cookie was added, changed or removed; carries no detail.
    void cookiesChanged();
};

} // namespace tandemo
