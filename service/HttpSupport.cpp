/*
 * Helpers shared by the HTTP handlers: JSON responses and the error envelope, header, cookie and
 * form parsing, bounded body reading, number and id checks, and cutting off a client's connection.
 * Each helper is stateless and works on one cpp-httplib request, response or content reader at a
 * time.
 */
#include "HttpSupport.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace tandemo::service::http {
namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

} // namespace

void sendJson(httplib::Response& response, int status, const QJsonObject& body) {
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& code, const std::string& message,
               const QJsonObject& extra) {
    // Fields in `extra` are kept, but "error" and "message" always overwrite any keys of the same
    // name.
    QJsonObject body = extra;
    body.insert("error", QString::fromStdString(code));
    body.insert("message", QString::fromStdString(message));
    sendJson(response, status, body);
}

std::optional<QJsonObject> parseJsonObject(std::string_view bytes) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

bool hasContentType(const httplib::Request& request, std::string_view mimeType) {
    const std::string header = request.get_header_value("Content-Type");
    // Parameters after ';' are dropped and the rest is compared without regard to case. For
    // example, "Application/JSON; charset=utf-8" matches "application/json".
    const std::string_view value = trimmed(std::string_view(header).substr(0, header.find(';')));
    return lowered(value) == lowered(mimeType);
}

// Scans every Cookie header and the pairs split at ';', and returns the first pair whose trimmed
// name matches. A missing cookie and an empty value both give an empty string.
std::string cookieValue(const httplib::Request& request, std::string_view name) {
    const auto count = request.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string value = request.get_header_value("Cookie", i);
        std::string_view header = value;
        while (!header.empty()) {
            const auto end = std::min(header.find(';'), header.size());
            const auto pair = trimmed(header.substr(0, end));
            const auto equals = pair.find('=');
            if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name)
                return std::string(trimmed(pair.substr(equals + 1)));
            header.remove_prefix(std::min(end + 1, header.size()));
        }
    }
    return {};
}

std::string formField(std::string_view body, const std::string& name) {
    QString form = QString::fromUtf8(body.data(), qsizetype(body.size()));
    // QUrlQuery does not decode '+' as a space, so each '+' is first turned into %20. A literal
    // plus sent as %2B still decodes to a plus.
    form.replace('+', QStringLiteral("%20"));
    return QUrlQuery(form).queryItemValue(QString::fromStdString(name), QUrl::FullyDecoded).toStdString();
}

std::string escapeHtml(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\'': result += "&#39;"; break;
        default: result += c;
        }
    }
    return result;
}

// A lower-case UUID without braces is 36 characters of hex digits and hyphens, so it passes
// isSafeId.
std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

BodyRead readBody(const httplib::ContentReader& reader, std::string& into, std::size_t limit) {
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        // Once over the limit, the buffer is emptied but reading goes on, so the rest of the body
        // is consumed. For example, with a limit of 10 and chunks of 6 and 6, the second chunk
        // marks tooLarge and `into` ends empty.
        if (tooLarge || into.size() + length > limit) {
            tooLarge = true;
            into.clear();
            return true;
        }
        into.append(data, length);
        return true;
    });
    // The reader answers false when the body could not be read to its end, for example when the
    // connection fails.
    if (!complete) return BodyRead::interrupted;
    return tooLarge ? BodyRead::tooLarge : BodyRead::complete;
}

void drainBody(const httplib::ContentReader& reader) {
    reader([](const char*, std::size_t) { return true; });
}

std::optional<std::int64_t> byteNumber(std::string_view text) {
    // from_chars takes a minus sign, which would let "-0" through.
    if (text.empty() || text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> contentLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) return std::nullopt;
    // Both an absent header and a malformed or negative value give no length.
    return byteNumber(request.get_header_value("Content-Length"));
}

bool isSafeId(std::string_view id) {
    // Accepts only ASCII letters, digits and '-', from 1 to 64 characters.
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The server does not hand out its sockets, so find ours among the process's
// descriptors by the two ports of the connection.
void dropConnection(const httplib::Request& request) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = -1;
        const std::string name = entry.path().filename().string();
        // Entries whose names are not numbers are skipped. Descriptors that are not connected
        // sockets fail getpeername or getsockname and are skipped as well.
        if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc()) continue;
        sockaddr_storage peer{};
        sockaddr_storage local{};
        socklen_t peerLength = sizeof peer;
        socklen_t localLength = sizeof local;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        // portOf answers -1 for families other than IPv4 and IPv6, so those sockets never match.
        // The first socket whose peer and local ports match is shut down in both directions.
        if (portOf(peer) == request.remote_port && portOf(local) == request.local_port) {
            ::shutdown(descriptor, SHUT_RDWR);
            return;
        }
    }
}

} // namespace tandemo::service::http
