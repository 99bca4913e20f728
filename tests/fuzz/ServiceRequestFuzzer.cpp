// libFuzzer target: what tandemo-service reads out of a request before a route
// acts on it. Whatever the bytes:
//   - a query string is taken apart and a dictation's id is accepted only when
//     it is 1 to 64 ASCII letters, digits and dashes (so never a path step);
//   - a byte offset or Content-Length is a number exactly when the text is
//     decimal digits within 64 bits, and then it is that number;
//   - the session cookie read from any Cookie headers is trimmed and holds no
//     ';', and from a well-formed header it is the first "session" pair's value;
//   - a field of a sign-in form comes back as the browser encoded it;
//   - a media type matches whatever parameters and letter case follow it.
#include "FuzzSupport.h"

#include "HttpSupport.h"

#include <QUrl>

#include <httplib.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

using namespace tandemo::service;
using tandemo::fuzz::require;

namespace {

bool isTrimmed(const std::string& text) {
    return text.empty() || (!std::isspace(static_cast<unsigned char>(text.front())) &&
                            !std::isspace(static_cast<unsigned char>(text.back())));
}

// A cookie name or value as a server sets one: no separators, no white space.
std::string token(FuzzedDataProvider& input) {
    std::string text = input.ConsumeRandomLengthString(24);
    std::erase_if(text, [](unsigned char c) { return c == ';' || c == '=' || c <= ' ' || c == 0x7f; });
    return text;
}

void checkQuery(FuzzedDataProvider& input) {
    httplib::Params params;
    httplib::detail::parse_query_text(input.ConsumeRandomLengthString(256), params);
    for (const auto& parameter : params) {
        const std::string& value = parameter.second;
        if (!http::isSafeId(value)) continue;
        require(!value.empty() && value.size() <= 64, "an accepted id is 1 to 64 characters");
        require(std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }),
                "an accepted id is ASCII letters, digits and dashes");
    }
}

void checkNumber(FuzzedDataProvider& input) {
    const std::string text = input.ConsumeBool() ? std::to_string(input.ConsumeIntegral<std::int64_t>())
                                                 : input.ConsumeRandomLengthString(24);
    const std::optional<std::int64_t> number = http::byteNumber(text);
    const bool digitsOnly =
        !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    const std::size_t firstSignificant = std::min(text.find_first_not_of('0'), text.size());
    const std::size_t significant = text.size() - firstSignificant;
    const bool fits = significant < 19 || (significant == 19 && text.substr(firstSignificant) <= "9223372036854775807");
    require(number.has_value() == (digitsOnly && fits), "a byte number is exactly decimal digits within 64 bits");
    if (number) {
        const std::string written = std::to_string(*number);
        require(written == (significant == 0 ? std::string("0") : text.substr(firstSignificant)),
                "a byte number is the number its digits say");
    }

    // Header values travel as C strings: one with a NUL is not sent as it is.
    httplib::Request request;
    if (input.ConsumeBool() && text.find('\0') == std::string::npos) request.set_header("Content-Length", text);
    require(http::contentLength(request) == (request.has_header("Content-Length") ? number : std::nullopt),
            "Content-Length is read as a byte number");
}

void checkCookies(FuzzedDataProvider& input) {
    httplib::Request raw;
    for (int headers = input.ConsumeIntegralInRange(0, 3); headers > 0; --headers)
        raw.headers.emplace("Cookie", input.ConsumeRandomLengthString(128));
    const std::string anything = http::cookieValue(raw, "session");
    require(anything.find(';') == std::string::npos, "a cookie value never holds a ';'");
    require(isTrimmed(anything), "a cookie value has no surrounding white space");

    std::string header;
    std::optional<std::string> expected;
    for (int pairs = input.ConsumeIntegralInRange(0, 5); pairs > 0; --pairs) {
        const std::string name = input.ConsumeBool() ? std::string("session") : token(input);
        const std::string value = token(input);
        if (name == "session" && !expected) expected = value;
        if (!header.empty()) header += input.ConsumeBool() ? "; " : ";";
        header += name + "=" + value;
    }
    httplib::Request request;
    request.set_header("Cookie", header);
    require(http::cookieValue(request, "session") == expected.value_or(std::string()),
            "the session is the value of the first pair named session");
}

void checkForm(FuzzedDataProvider& input) {
    // The field as a user typed it (valid UTF-8), encoded as a browser does:
    // spaces as '+', everything else outside the unreserved set as %XX.
    const QString typed = QString::fromUtf8(input.ConsumeRandomLengthString(64));
    QByteArray encoded = QUrl::toPercentEncoding(typed, " ");
    encoded.replace(' ', '+');
    const QByteArray other = QUrl::toPercentEncoding(QString::fromUtf8(input.ConsumeRandomLengthString(16)));
    const std::string form = "other=" + other.toStdString() + "&email=" + encoded.toStdString();
    const std::string field = http::formField(form, "email");
    require(field == typed.toStdString(), "a form field comes back as the browser encoded it");
}

void checkMediaType(FuzzedDataProvider& input) {
    std::string type = input.ConsumeBool() ? std::string("application/json") : input.ConsumeRandomLengthString(24);
    for (char& c : type)
        if (input.ConsumeBool()) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string parameters = input.ConsumeBool() ? "; " + input.ConsumeRandomLengthString(24) : std::string();
    httplib::Request request;
    request.set_header("Content-Type", " " + type + parameters);
    if (!request.has_header("Content-Type")) return; // a line break in it: no such header is sent
    std::string lowered = type;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lowered == "application/json")
        require(http::hasContentType(request, "application/json"), "a media type matches in any letter case");
    if (lowered.find("json") == std::string::npos)
        require(!http::hasContentType(request, "application/json"), "another media type never matches");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: checkQuery(input); break;
    case 1: checkNumber(input); break;
    case 2: checkCookies(input); break;
    case 3: checkForm(input); break;
    case 4: checkMediaType(input); break;
    }
    return 0;
}
