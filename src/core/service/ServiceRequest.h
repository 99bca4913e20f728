#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tandemo {

// One request the application itself sends to the service (the web view's own
// traffic never goes through here).
struct ServiceRequest {
    QByteArray method;
    // Appended to the base URL one path segment each; a "/" inside a component
    // is encoded, so text from a reply can never reach another endpoint.
    QStringList path;
    // Query items in order; when there are none the base URL's own query stays.
    std::vector<std::pair<QString, QString>> query;
    // The session cookie's value; sent as "Cookie: session=<value>".
    QString cookie;
    // Empty: no Content-Type header.
    QByteArray contentType;
    // Sent as is. Implicitly shared, so a slice of a mapped file goes out uncopied.
    QByteArray body;
};

// The endpoint's address: `baseURL` with `path` appended as path components
// (scheme, host, port and any path of the base stay), then the query items.
QUrl endpointURL(const QUrl& baseURL, const QStringList& path,
                 const std::vector<std::pair<QString, QString>>& query);

// The envelope shared by every request of the application's own: the endpoint
// URL, "Cookie", "User-Agent" and "Content-Type"; no cookie jar is read or
// written, redirects are not followed, and a transfer that stalls for
// `idleLimit` is abandoned. TLS certificates are verified (Qt's default, never
// relaxed here).
QNetworkRequest buildServiceRequest(const QUrl& baseURL, const QString& userAgent,
                                    const ServiceRequest& request, Duration idleLimit);

// What came back, read by the conventions every endpoint shares.
struct ServiceAnswer {
    enum class Kind {
        // No usable exchange: refused connection, dropped connection, time-out, TLS failure.
        transportFailed,
        // The exchange ended without an HTTP status.
        noResponse,
        // Status 401: the session is missing, expired or refused.
        signedOut,
        // Status 200 to 299.
        success,
        // Any other status.
        failure,
    };

    Kind kind = Kind::noResponse;
    // transportFailed: the transport's description of what went wrong.
    QString detail;
    int status = 0;
    QByteArray body;

    // The body when it is a JSON object (success bodies are objects of the
    // endpoint's result type, error bodies may be); nothing otherwise.
    std::optional<QJsonObject> jsonObject() const;
};

// The answer to an exchange that got an HTTP status, whichever transport carried it.
ServiceAnswer answerWithStatus(int status, QByteArray body);
// An exchange that failed below HTTP; `detail` says how, in Qt Network's words.
ServiceAnswer transportFailure(QString detail);
// An exchange that ended without an HTTP status.
ServiceAnswer noResponse();
// The description of a request abandoned for its idle limit.
QString timedOutDetail();

// Reads a finished reply. A reply that was abandoned for its time limit reads as
// a transport failure with the transport's time-out description.
ServiceAnswer classifyReply(QNetworkReply& reply);

// Sends `request` and waits for the answer, on the calling (main) thread.
QCoro::Task<ServiceAnswer> exchange(QNetworkAccessManager& network, QUrl baseURL, QString userAgent,
                                    ServiceRequest request, Duration idleLimit);

// Typed reads of the members of a JSON object, the way replies and our own
// files are decoded: an absent or null member is nothing; a member of the wrong
// JSON type makes the whole object undecodable (`valid()` turns false).
class JsonMembers {
public:
    explicit JsonMembers(QJsonObject object) : m_object(std::move(object)) {}

    std::optional<QString> text(QLatin1String key);
    // A JSON number without a fractional part that fits in 64 bits.
    std::optional<qint64> integer(QLatin1String key);
    std::optional<double> number(QLatin1String key);
    std::optional<bool> boolean(QLatin1String key);

    bool valid() const { return m_valid; }

private:
    std::optional<QJsonValue> present(QLatin1String key) const;

    QJsonObject m_object;
    bool m_valid = true;
};

} // namespace tandemo
