/*
 * Table-driven unit checks of the request helpers, with no network involved. endpointURL joins
 * path segments and query pairs onto a base URL. buildServiceRequest turns a ServiceRequest into a
 * QNetworkRequest with its headers, cookie and redirect attributes and transfer timeout.
 * JsonMembers reads typed members and stops being valid after any read of the wrong type.
 */
#include "core/service/ServiceRequest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tandemo;
using namespace std::chrono_literals;

namespace {

TEST(EndpointURL, AppendsPathComponentsAndQuery) {
    struct Row {
        const char* base;
        QStringList path;
        std::vector<std::pair<QString, QString>> query;
        const char* expected;
    };
    // The rows pin down these rules. A trailing slash on the base is not doubled, and a base path
    // prefix is kept. Each segment is encoded whole, so "/", "?" and "#" become %2F, %3F and %23
    // and cannot add segments or a query. A space becomes %20, and "&" and "=" inside a query
    // value are escaped. A query already in the base survives when no pairs are given.
    const Row rows[] = {
        {"http://127.0.0.1:8080", {"api", "dictations"}, {}, "http://127.0.0.1:8080/api/dictations"},
        {"http://127.0.0.1:8080/", {"api", "dictations"}, {}, "http://127.0.0.1:8080/api/dictations"},
        {"https://tandemo.test/prefix", {"api", "uploads"}, {}, "https://tandemo.test/prefix/api/uploads"},
        {"https://tandemo.test/prefix/", {"api", "uploads"}, {}, "https://tandemo.test/prefix/api/uploads"},
        {"http://h:1",
         {"api", "dictations"},
         {{"id", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}, {"client", "keyboard"}},
         "http://h:1/api/dictations?id=3f2504e0-4f89-11d3-9a0c-0305e82c3301&client=keyboard"},
        {"http://h:1", {"api", "uploads", "a/b?c#d", "chunk"}, {{"offset", "262144"}},
         "http://h:1/api/uploads/a%2Fb%3Fc%23d/chunk?offset=262144"},
        {"http://h:1", {"api", "uploads", "up 1", "complete"}, {}, "http://h:1/api/uploads/up%201/complete"},
        {"http://h:1/?keep=1", {"api", "uploads"}, {}, "http://h:1/api/uploads?keep=1"},
        {"http://h:1", {"x"}, {{"q", "a&b=c d"}}, "http://h:1/x?q=a%26b%3Dc%20d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base);
        EXPECT_EQ(endpointURL(QUrl(QString::fromUtf8(row.base)), row.path, row.query).toEncoded(),
                  QByteArray(row.expected));
    }
}

TEST(ServiceRequestEnvelope, CarriesCookieAgentTypeAndKeepsCookiesAndRedirectsOut) {
    ServiceRequest request;
    request.method = "PUT";
    request.path = {"api", "uploads", "u1", "chunk"};
    request.query = {{"offset", "0"}};
    // The value goes into the header unencoded: "+" and "=" appear as-is after "session=".
    request.cookie = "opaque+value=";
    request.contentType = "application/octet-stream";
    const QNetworkRequest built =
        buildServiceRequest(QUrl("http://127.0.0.1:9"), "TandemoMac/1.4.2", request, 60s);

    EXPECT_EQ(built.url(), QUrl("http://127.0.0.1:9/api/uploads/u1/chunk?offset=0"));
    EXPECT_EQ(built.rawHeader("Cookie"), "session=opaque+value=");
    EXPECT_EQ(built.rawHeader("User-Agent"), "TandemoMac/1.4.2");
    EXPECT_EQ(built.rawHeader("Content-Type"), "application/octet-stream");
    // With manual cookie load and save, the network manager's cookie jar neither adds to nor
    // stores from these requests, so the explicit Cookie header is the only session sent. The
    // manual redirect policy leaves redirects unfollowed.
    EXPECT_EQ(built.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(), QNetworkRequest::Manual);
    EXPECT_EQ(built.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(), QNetworkRequest::Manual);
    EXPECT_EQ(built.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), QNetworkRequest::ManualRedirectPolicy);
    // 60s becomes 60000 milliseconds.
    EXPECT_EQ(built.transferTimeout(), 60'000);

    // An empty content type means no Content-Type header at all, not an empty one.
    request.contentType.clear();
    EXPECT_FALSE(buildServiceRequest(QUrl("http://h"), "x", request, 1s).hasRawHeader("Content-Type"));
}

TEST(JsonMembers, DecodesByTypeAndRejectsWrongTypes) {
    const auto object = QJsonDocument::fromJson(R"({"s":"t","i":42,"big":9007199254740993,"f":1.5,
        "b":true,"n":null,"whole":3.0})")
                            .object();
    JsonMembers members(object);
    EXPECT_EQ(members.text(QLatin1String("s")), "t");
    EXPECT_EQ(members.integer(QLatin1String("i")), 42);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this passes only if integers
    // are read without going through double.
    EXPECT_EQ(members.integer(QLatin1String("big")), 9007199254740993LL) << "integers stay exact";
    // A fraction-free number such as 3.0 still reads as an integer.
    EXPECT_EQ(members.integer(QLatin1String("whole")), 3);
    EXPECT_EQ(members.number(QLatin1String("i")), 42.0);
    EXPECT_EQ(members.number(QLatin1String("f")), 1.5);
    EXPECT_EQ(members.boolean(QLatin1String("b")), true);
    // A null member reads as absent and does not make the reader invalid, as the valid() check
    // below confirms.
    EXPECT_EQ(members.text(QLatin1String("n")), std::nullopt) << "null reads as absent";
    EXPECT_EQ(members.text(QLatin1String("missing")), std::nullopt);
    EXPECT_TRUE(members.valid());

    const std::pair<const char*, std::function<void(JsonMembers&)>> wrongTypes[] = {
        {"text from a number", [](JsonMembers& m) { m.text(QLatin1String("i")); }},
        {"integer from a fraction", [](JsonMembers& m) { m.integer(QLatin1String("f")); }},
        {"integer from a text", [](JsonMembers& m) { m.integer(QLatin1String("s")); }},
        {"number from a boolean", [](JsonMembers& m) { m.number(QLatin1String("b")); }},
        {"boolean from a number", [](JsonMembers& m) { m.boolean(QLatin1String("i")); }},
    };
    for (const auto& [what, read] : wrongTypes) {
        SCOPED_TRACE(what);
        // Each wrong read gets a new reader, so every row shows its own failure and is not hidden
        // by an earlier invalid row.
        JsonMembers fresh(object);
        read(fresh);
        EXPECT_FALSE(fresh.valid());
    }
}

} // namespace
