#include "ServiceRequest.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include <QCoroNetworkReply>

#include <cmath>
#include <limits>

namespace tandemo {

namespace {

// One path segment, percent-encoded so that "/", "?" and "#" stay inside it.
QByteArray encodedSegment(const QString& component) { return QUrl::toPercentEncoding(component); }

// Qt's connection-level failures (refused, closed, time-out, TLS, …). Errors
// outside this range come from the HTTP status or the protocol.
bool isConnectionError(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

} // namespace

QUrl endpointURL(const QUrl& baseURL, const QStringList& path,
                 const std::vector<std::pair<QString, QString>>& query) {
    QUrl url = baseURL;
    QByteArray encodedPath = baseURL.path(QUrl::FullyEncoded).toUtf8();
    for (const QString& component : path) {
        if (!encodedPath.endsWith('/')) encodedPath += '/';
        encodedPath += encodedSegment(component);
    }
    url.setPath(QString::fromLatin1(encodedPath), QUrl::TolerantMode);
    if (!query.empty()) {
        QUrlQuery items;
        for (const auto& [name, value] : query) items.addQueryItem(name, value);
        url.setQuery(items);
    }
    return url;
}

QNetworkRequest buildServiceRequest(const QUrl& baseURL, const QString& userAgent,
                                    const ServiceRequest& request, Duration idleLimit) {
    QNetworkRequest result(endpointURL(baseURL, request.path, request.query));
    result.setRawHeader("Cookie", "session=" + request.cookie.toUtf8());
    result.setRawHeader("User-Agent", userAgent.toUtf8());
    if (!request.contentType.isEmpty()) result.setRawHeader("Content-Type", request.contentType);
    // Only the explicit "Cookie" header may reach the service: no cookie jar is
    // consulted, and cookies in replies are not kept.
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect would carry the session cookie to wherever it points.
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    result.setTransferTimeout(static_cast<int>(idleLimit.count()));
    return result;
}

std::optional<QJsonObject> ServiceAnswer::jsonObject() const {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

ServiceAnswer answerWithStatus(int status, QByteArray body) {
    ServiceAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    if (status == 401)
        answer.kind = ServiceAnswer::Kind::signedOut;
    else if (status >= 200 && status <= 299)
        answer.kind = ServiceAnswer::Kind::success;
    else
        answer.kind = ServiceAnswer::Kind::failure;
    return answer;
}

ServiceAnswer transportFailure(QString detail) {
    return ServiceAnswer{ServiceAnswer::Kind::transportFailed, std::move(detail), 0, {}};
}

ServiceAnswer noResponse() {
    return ServiceAnswer{ServiceAnswer::Kind::noResponse, QStringLiteral("No response"), 0, {}};
}

QString timedOutDetail() { return QCoreApplication::translate("QAbstractSocket", "Socket operation timed out"); }

ServiceAnswer classifyReply(QNetworkReply& reply) {
    const QNetworkReply::NetworkError error = reply.error();
    // Nothing here cancels a request except its transfer time limit.
    if (error == QNetworkReply::OperationCanceledError) return transportFailure(timedOutDetail());
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status means the service answered, whatever Qt makes of the status; a
    // connection that broke before or during the answer is a transport failure.
    if (isConnectionError(error) || (!status.isValid() && error != QNetworkReply::NoError))
        return transportFailure(reply.errorString());
    if (!status.isValid()) return noResponse();
    return answerWithStatus(status.toInt(), reply.readAll());
}

QCoro::Task<ServiceAnswer> exchange(QNetworkAccessManager& network, QUrl baseURL, QString userAgent,
                                    ServiceRequest request, Duration idleLimit) {
    const QNetworkRequest built = buildServiceRequest(baseURL, userAgent, request, idleLimit);
    QNetworkReply* reply = network.sendCustomRequest(built, request.method, request.body);
    const QPointer<QNetworkReply> watched(reply);
    co_await reply;
    // The network access manager went away with the request in flight.
    if (!watched) co_return noResponse();
    reply->deleteLater();
    co_return classifyReply(*reply);
}

std::optional<QJsonValue> JsonMembers::present(QLatin1String key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return value;
}

std::optional<QString> JsonMembers::text(QLatin1String key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    if (!value->isString()) {
        m_valid = false;
        return std::nullopt;
    }
    return value->toString();
}

std::optional<qint64> JsonMembers::integer(QLatin1String key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double number = value->toDouble();
    if (!value->isDouble() || std::trunc(number) != number || number >= limit || number < -limit) {
        m_valid = false;
        return std::nullopt;
    }
    // Integers keep their exact value; toDouble() may already have rounded them.
    return value->toInteger(static_cast<qint64>(number));
}

std::optional<double> JsonMembers::number(QLatin1String key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    if (!value->isDouble()) {
        m_valid = false;
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<bool> JsonMembers::boolean(QLatin1String key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    if (!value->isBool()) {
        m_valid = false;
        return std::nullopt;
    }
    return value->toBool();
}

} // namespace tandemo
