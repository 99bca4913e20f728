/*
 * Turns one recorded take into a POST to the dictation endpoint, and the service's answer into a
 * DictationOutcome. upload builds the request with dictationRequest and hands it to the shared
 * exchange function, with a base URL and user agent read from preferences and app info at call
 * time. It then passes the answer to interpret, which is static so an answer can be judged without
 * a network. DictationError's factories fill only the fields of their kind, and userMessage maps
 * known server codes to fixed texts before falling back to the service's own message.
 */
#include "DictationAPI.h"

#include "ServiceRequest.h"
#include "core/foundation/Config.h"

#include <array>

namespace tandemo {

namespace {
// Server failures that may pass by themselves, whatever the status.
bool isRetryableCode(const QString& code) {
    // A linear search over three entries. The comparison is exact and case-sensitive, so "Busy" is
    // not retryable by its code.
    static const std::array<QLatin1String, 3> retryable{
        QLatin1String("busy"), QLatin1String("dictation_unavailable"), QLatin1String("transcription_failed")};
    for (QLatin1String candidate : retryable)
        if (code == candidate) return true;
    return false;
}
} // namespace

DictationError DictationError::server(QString code, QString message, bool retryable) {
    DictationError error;
    error.kind = Kind::server;
    error.code = std::move(code);
    error.message = std::move(message);
    error.retryable = retryable;
    return error;
}

DictationError DictationError::network(QString detail) {
    DictationError error;
    error.kind = Kind::network;
    error.detail = std::move(detail);
    return error;
}

DictationError DictationError::signedOut() {
    DictationError error;
    error.kind = Kind::signedOut;
    return error;
}

// network and signedOut always get fixed texts. A server error with a known code also gets a fixed
// text, even when the service sent its own message: code "no_speech" with message "silence" shows
// "Didn't catch any speech".
QString DictationError::userMessage() const {
    switch (kind) {
    case Kind::network:
        return QStringLiteral("No connection — take saved, retry from the menu");
    case Kind::signedOut:
        return QStringLiteral("Sign in to Tandemo to dictate");
    case Kind::server:
        break;
    }
    if (code == QLatin1String("no_speech")) return QStringLiteral("Didn't catch any speech");
    if (code == QLatin1String("quota_exceeded")) return QStringLiteral("Out of transcription minutes");
    if (code == QLatin1String("too_long")) return QStringLiteral("That take is too long");
    if (code == QLatin1String("dictation_unavailable")) return QStringLiteral("Dictation is unavailable right now");
    if (!message.isEmpty()) return message;
    return QStringLiteral("Couldn't transcribe that");
}

DictationAPI::DictationAPI(QNetworkAccessManager& network, const Preferences& preferences,
                           const AppInfo& appInfo, Duration timeLimit)
    : m_network(network), m_preferences(preferences), m_appInfo(appInfo), m_timeLimit(timeLimit) {}

namespace {
// The id goes out without braces and in lower case, so a retry of the same take sends the very
// same id in its query.
ServiceRequest dictationRequest(QString cookie, const QUuid& id, QByteArray audio) {
    ServiceRequest request;
    request.method = "POST";
    request.path = {QStringLiteral("api"), QStringLiteral("dictations")};
    request.query = {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toLower()},
                     {QStringLiteral("client"), QStringLiteral("keyboard")}};
    request.cookie = std::move(cookie);
    request.contentType = "audio/mp4";
    request.body = std::move(audio);
    return request;
}
} // namespace

// Preferences and app info are read when the upload starts, so a changed base URL applies to the
// next take, not to one already in flight.
QCoro::Task<DictationOutcome> DictationAPI::upload(QString cookie, QUuid id, QByteArray audio) {
    const ServiceAnswer answer =
        co_await exchange(m_network, Config::baseURL(m_preferences), Config::userAgentSuffix(m_appInfo),
                          dictationRequest(std::move(cookie), id, std::move(audio)), m_timeLimit);
    co_return interpret(answer);
}

// Both a transport failure and a missing response become a network error carrying the transport's
// detail, and keepsTake keeps the take for either.
DictationOutcome DictationAPI::interpret(const ServiceAnswer& answer) {
    switch (answer.kind) {
    case ServiceAnswer::Kind::transportFailed:
    case ServiceAnswer::Kind::noResponse:
        return DictationError::network(answer.detail);
    case ServiceAnswer::Kind::signedOut:
        return DictationError::signedOut();
    // A success must decode to an object holding all four members. Anything else, such as a 2xx
    // with an empty body, becomes the retryable server error invalid_response, so the take is
    // kept.
    case ServiceAnswer::Kind::success: {
        const auto object = answer.jsonObject();
        if (object) {
            JsonMembers members(*object);
            const auto id = members.text(QLatin1String("id"));
            const auto text = members.text(QLatin1String("text"));
            const auto words = members.integer(QLatin1String("words"));
            const auto duration = members.number(QLatin1String("durationSeconds"));
            if (members.valid() && id && text && words && duration)
                return DictationResult{*id, *text, *words, *duration};
        }
        return DictationError::server(QStringLiteral("invalid_response"), QStringLiteral("Unexpected reply from Tandemo"),
                                      true);
    }
    case ServiceAnswer::Kind::failure:
        break;
    }
    // The code starts as http_<status>, e.g. http_502, and is replaced only by an "error" member
    // of a body that decodes. A 503 with {"error":"busy"} gives code busy, which is retryable both
    // by its code and by its status.
    QString code = QStringLiteral("http_%1").arg(answer.status);
    QString message;
    if (const auto object = answer.jsonObject()) {
        JsonMembers members(*object);
        const auto bodyCode = members.text(QLatin1String("error"));
        const auto bodyMessage = members.text(QLatin1String("message"));
        // A body that does not decode counts as no body at all.
        if (members.valid()) {
            if (bodyCode) code = *bodyCode;
            if (bodyMessage) message = *bodyMessage;
        }
    }
    // A status below 500 is retryable only with one of the three listed codes. A 429 with no body
    // gives http_429, which is not retryable, and keepsTake then drops the take.
    const bool retryable = isRetryableCode(code) || answer.status >= 500;
    return DictationError::server(code, message, retryable);
}

} // namespace tandemo
