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
#include <memory>

namespace tandemo {

namespace {

// One path segment, percent-encoded so that "/", "?" and "#" stay inside it.
QByteArray encodedSegment(const QString& component) { return QUrl::toPercentEncoding(component); }

bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt files HTTP statuses under the content (2xx) and server (4xx) error
    // ranges; everything else means the exchange itself failed.
    const int code = error;
    const bool fromStatus = (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    return error != QNetworkReply::NoError && !fromStatus;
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

ServiceAnswer classifyReply(QNetworkReply& reply) {
    ServiceAnswer answer;
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::OperationCanceledError) {
        // Nothing here cancels a request except its transfer time limit.
        answer.kind = ServiceAnswer::Kind::transportFailed;
        answer.detail = QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
        return answer;
    }
    if (isTransportError(error)) {
        answer.kind = ServiceAnswer::Kind::transportFailed;
        answer.detail = reply.errorString();
        return answer;
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.kind = ServiceAnswer::Kind::noResponse;
        answer.detail = QStringLiteral("No response");
        return answer;
    }
    answer.status = status.toInt();
    answer.body = reply.readAll();
    if (answer.status == 401)
        answer.kind = ServiceAnswer::Kind::signedOut;
    else if (answer.status >= 200 && answer.status <= 299)
        answer.kind = ServiceAnswer::Kind::success;
    else
        answer.kind = ServiceAnswer::Kind::failure;
    return answer;
}

QCoro::Task<ServiceAnswer> exchange(QNetworkAccessManager& network, QUrl baseURL, QString userAgent,
                                    ServiceRequest request, Duration idleLimit) {
    const QNetworkRequest built = buildServiceRequest(baseURL, userAgent, request, idleLimit);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network.sendCustomRequest(built, request.method, request.body),
        [](QNetworkReply* finished) { finished->deleteLater(); });
    const QPointer<QNetworkReply> watched = reply.get();
    co_await reply.get();
    if (!watched) {
        // The network access manager went away with the request in flight.
        reply.release();
        co_return ServiceAnswer{ServiceAnswer::Kind::noResponse, QStringLiteral("No response"), 0, {}};
    }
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
