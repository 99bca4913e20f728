#pragma once

#include <QJsonObject>

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

// Small helpers shared by the service's routes.
namespace tandemo::service::http {

void sendJson(httplib::Response& response, int status, const QJsonObject& body);
// The error envelope every API failure uses: {"error": code, "message": text}
// plus any `extra` members.
void sendError(httplib::Response& response, int status, const std::string& code, const std::string& message,
               const QJsonObject& extra = {});

std::optional<QJsonObject> parseJsonObject(std::string_view bytes);

// Whether the request's media type (parameters ignored, any letter case) is `mimeType`.
bool hasContentType(const httplib::Request& request, std::string_view mimeType);
// The value of one cookie of the request's "Cookie" header; empty when absent.
std::string cookieValue(const httplib::Request& request, std::string_view name);
// One field of an application/x-www-form-urlencoded body; empty when absent.
std::string formField(std::string_view body, const std::string& name);

std::string escapeHtml(std::string_view text);
// A random identifier (UUID, lower case, no braces).
std::string newId();

enum class BodyRead { complete, tooLarge, interrupted };
// Reads the whole body into `into`. Past `limit` bytes it keeps reading (so
// the connection stays usable) but discards, and answers tooLarge.
BodyRead readBody(const httplib::ContentReader& reader, std::string& into, std::size_t limit);
// Reads and discards the body, so a refused request leaves the connection in step.
void drainBody(const httplib::ContentReader& reader);
// A byte count or offset written in decimal digits only; nothing for any
// other text, a negative number or one past 64 bits.
std::optional<std::int64_t> byteNumber(std::string_view text);
// The declared Content-Length, when there is one.
std::optional<std::int64_t> contentLength(const httplib::Request& request);
// Whether a client's identifier (of a dictation) is 1 to 64 ASCII letters,
// digits and dashes: nothing else reaches the records.
bool isSafeId(std::string_view id);

// Closes the request's connection without answering (fault injection).
void dropConnection(const httplib::Request& request);

} // namespace tandemo::service::http
