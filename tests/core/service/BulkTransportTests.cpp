// The libcurl transport of the meeting's chunks against the real service on
// loopback, side by side with the Qt Network exchange it stands in for.
#include "ServiceClientSupport.h"

#include "core/service/BulkTransport.h"
#include "fakes/TestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <ostream>

using namespace tandemo;
using namespace tandemo::testing;
using namespace std::chrono_literals;

namespace tandemo {
// Equality covers all four fields, so one EXPECT_EQ between two answers checks kind, detail,
// status and body together. It sits in namespace tandemo so that argument-dependent lookup finds
// it for ServiceAnswer.
bool operator==(const ServiceAnswer& a, const ServiceAnswer& b) {
    return a.kind == b.kind && a.detail == b.detail && a.status == b.status && a.body == b.body;
}
// Lets gtest print a failing answer readably. The kind is shown as its integer value, and the body
// is cut to its first 200 characters so an echoed chunk cannot flood the output.
void PrintTo(const ServiceAnswer& answer, std::ostream* out) {
    *out << "ServiceAnswer{kind " << int(answer.kind) << ", \"" << answer.detail.toStdString() << "\", status "
         << answer.status << ", body \"" << answer.body.left(200).toStdString() << "\"}";
}
} // namespace tandemo

namespace {

// Both transports send this same user agent, so their requests can be compared, and the header
// check in the first test has a known value to expect.
const QString userAgent = QStringLiteral("TandemoMac/1.4.2");

// Builds one scripted reply for script(). The "body" key is left out when no body is given, so
// answer(204) scripts a reply with a status and nothing else.
QJsonObject answer(int status, const QJsonValue& body = QJsonValue::Undefined) {
    QJsonObject scripted{{"status", status}};
    if (!body.isUndefined()) scripted.insert("body", body);
    return scripted;
}

class BulkTransportTest : public ServiceClientTest {
protected:
    // Opens an upload of `size` bytes the ordinary way; answers its id.
    QString openUpload(qint64 size) {
        // The size declared here is the byte count the caller passes in; the first test passes
        // exactly the length of the chunk it sends next.
        const QJsonObject open{{"filename", "bulk.m4a"},       {"mimeType", "audio/mp4"}, {"size", size},
                               {"recordedAt", "2025-03-14T09:26:53Z"}, {"client", "mac"}};
        // The request carries the fixture's session cookie. If the reply has no "id", toString()
        // gives an empty string, and later chunk paths are built from it.
        const auto reply = service->request("POST", "/api/uploads", QJsonDocument(open).toJson(), "application/json",
                                            cookie);
        return reply.json()["id"].toString();
    }

    // Builds the request that both transports are handed. The path is given as segments and the
    // offset as decimal text, so the default offset 0 reaches the service as "offset=0".
    static ServiceRequest chunk(const QString& uploadId, const QByteArray& body, qint64 offset = 0) {
        ServiceRequest request;
        request.method = "PUT";
        request.path = {"api", "uploads", uploadId, "chunk"};
        request.query = {{"offset", QString::number(offset)}};
        request.cookie = cookie;
        request.contentType = "application/octet-stream";
        request.body = body;
        return request;
    }

    // Both senders use the same manager, base, user agent, request and time limit. QCoro::waitFor
    // spins the event loop until the coroutine ends, which is when queued work, such as the resets
    // in the teardown test, gets to run.
    ServiceAnswer sendBulk(const ServiceRequest& request, Duration limit = 60s, QUrl base = {}) {
        return QCoro::waitFor(bulk.exchange(network, orService(base), userAgent, request, limit));
    }
    ServiceAnswer sendQt(const ServiceRequest& request, Duration limit = 60s, QUrl base = {}) {
        return QCoro::waitFor(exchange(network, orService(base), userAgent, request, limit));
    }
    // An empty base means the loopback service. Tests pass another base to reach a port with no
    // listener, their own TLS server, or a host that cannot resolve.
    static QUrl orService(const QUrl& base) { return base.isEmpty() ? service->baseUrl() : base; }

    // The fixture's shared transport; the teardown test builds a second one of its own so it can
    // destroy it mid-exchange.
    BulkTransport bulk;
};

TEST_F(BulkTransportTest, CarriesTheEnvelopeAndTheBody) {
    // 3 MiB plus 5 bytes, which is 3,145,733 bytes: a body of several megabytes whose size is not
    // a round number.
    const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 5);
    const QString uploadId = openUpload(bytes.size());
    // Clears the request log so that requests() afterwards holds only the chunk, not the open
    // request that was just made.
    service->control("DELETE", "/_test/requests");

    const ServiceAnswer answered = sendBulk(chunk(uploadId, bytes));
    ASSERT_EQ(answered.kind, ServiceAnswer::Kind::success) << answered.detail.toStdString();
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.jsonObject()->value("received").toInteger(), bytes.size());

    const QJsonArray sent = requests();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject request = sent[0].toObject();
    EXPECT_EQ(request["method"], "PUT");
    EXPECT_EQ(request["path"], "/api/uploads/" + uploadId + "/chunk");
    EXPECT_EQ(request["query"].toObject(), (QJsonObject{{"offset", "0"}}));
    EXPECT_EQ(request["headers"]["Cookie"], "session=" + cookie);
    EXPECT_EQ(request["headers"]["User-Agent"], userAgent);
    EXPECT_EQ(request["headers"]["Content-Type"], "application/octet-stream");
    EXPECT_FALSE(request["headers"].toObject().contains("Expect")) << "no wait for 100 Continue";
    EXPECT_EQ(request["bodySize"].toInteger(), bytes.size());
    // Reads the stored upload back, so the content itself is compared and not just the bodySize
    // reported above.
    EXPECT_EQ(service->request("GET", "/_test/uploads/" + uploadId).body, bytes);
}

TEST_F(BulkTransportTest, AnswersAsTheQtNetworkExchangeDoes) {
    struct Row {
        const char* what;
        QJsonArray scripted; // the answer, given once to each transport
        Duration limit = 60s;
        QUrl base = {};
    };
    // The stall row makes the service wait 1500 ms against a 300 ms limit, so both transports time
    // out. The refused row scripts nothing and points both at a loopback port where nothing
    // listens.
    const Row rows[] = {
        {"success", {answer(200, QJsonObject{{"received", 5}})}},
        {"success without a body", {answer(204)}},
        {"signed out", {answer(401, QJsonObject{{"error", "unauthorized"}})}},
        {"conflict", {answer(409, QJsonObject{{"error", "offset_mismatch"}, {"received", 7}})}},
        {"server error with HTML", {answer(500, "<html>oops</html>")}},
        {"stalled past the idle limit", {QJsonObject{{"delayMs", 1500}}}, 300ms},
        {"refused", {}, 60s, QUrl("http://127.0.0.1:9/")},
    };
    // Qt Network's answer is taken as the reference for each row, rather than a fixed expectation,
    // so the two transports must agree case by case.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ServiceRequest request = chunk("up-1", QByteArray(300'000, 'x'));
        // The answer is scripted once for each transport, because each scripted answer is given
        // once, to one request.
        if (!row.scripted.isEmpty()) script("PUT", "/api/uploads/*/chunk", row.scripted);
        const ServiceAnswer viaQt = sendQt(request, row.limit, row.base);
        if (!row.scripted.isEmpty()) script("PUT", "/api/uploads/*/chunk", row.scripted);
        EXPECT_EQ(sendBulk(request, row.limit, row.base), viaQt);
        // Resetting after each row keeps one row's unused script or stored state from leaking into
        // the next row.
        service->control("POST", "/_test/reset");
    }
}

TEST_F(BulkTransportTest, RefusesACertificateThatDoesNotVerifyAsQtNetworkDoes) {
    // A TLS server of our own on loopback with a self-signed certificate.
    QTemporaryDir folder;
    QProcess openssl;
    // Makes a one-day self-signed P-256 certificate whose subject and SAN are 127.0.0.1. The test
    // needs the openssl command on PATH; if it is missing or fails, the assertion below stops the
    // test and prints its stderr.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                              "-keyout", folder.filePath("key.pem"), "-out", folder.filePath("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile(folder.filePath("cert.pem"))));
    configuration.setPrivateKey(QSslKey(readFile(folder.filePath("key.pem")), QSsl::Ec));
    QSslServer server;
    server.setSslConfiguration(configuration);
    // Listens on a port the system chooses, which the base URL below reads back.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()));

    // Nothing answers past the handshake: a request that got through would stall.
    const ServiceAnswer viaQt = sendQt(chunk("up-1", "x"), 5s, base);
    const ServiceAnswer viaBulk = sendBulk(chunk("up-1", "x"), 5s, base);
    // Only the "SSL handshake failed: " prefix is compared; the rest of each transport's message
    // is not checked.
    for (const ServiceAnswer& refused : {viaQt, viaBulk}) {
        EXPECT_EQ(refused.kind, ServiceAnswer::Kind::transportFailed);
        EXPECT_TRUE(refused.detail.startsWith("SSL handshake failed: ")) << refused.detail.toStdString();
    }
}

TEST_F(BulkTransportTest, AConnectionDroppedMidBodyIsATransportFailure) {
    script("PUT", "/api/uploads/*/chunk", {QJsonObject{{"drop", true}}});
    // The 8 MiB body keeps the upload still sending when the service drops the connection.
    EXPECT_EQ(sendBulk(chunk("up-1", randomBytes(8 * 1024 * 1024))), transportFailure("Connection closed"));
}

TEST_F(BulkTransportTest, AHeaderValueThatWouldEndItsLineIsNotSent) {
    ServiceRequest request = chunk("up-1", "x");
    // A CR LF inside the cookie would end the Cookie header and start an injected one. The
    // transport must refuse before sending, which the empty request log confirms.
    request.cookie = "value\r\nX-Injected: 1";
    EXPECT_EQ(sendBulk(request), transportFailure("Invalid header value"));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(BulkTransportTest, EndsWithNoResponseWhenTheManagerOrTheTransportGoesAway) {
    const ServiceRequest request = chunk("up-1", randomBytes(300'000));
    // Each exchange gets a one-second delay, so it is still waiting when the queued reset runs
    // inside waitFor.
    script("PUT", "/api/uploads/*/chunk", {QJsonObject{{"delayMs", 1000}}, QJsonObject{{"delayMs", 1000}}});

    auto manager = std::make_unique<QNetworkAccessManager>();
    // The exchange is started before the reset is queued. The reset therefore runs only once
    // waitFor spins the loop, destroying the manager while the request is in flight.
    QCoro::Task<ServiceAnswer> sending = bulk.exchange(*manager, service->baseUrl(), userAgent, request, 60s);
    QMetaObject::invokeMethod(qApp, [&manager] { manager.reset(); }, Qt::QueuedConnection);
    EXPECT_EQ(QCoro::waitFor(std::move(sending)), noResponse()) << "the manager went away";

    auto transport = std::make_unique<BulkTransport>();
    sending = transport->exchange(network, service->baseUrl(), userAgent, request, 60s);
    QMetaObject::invokeMethod(qApp, [&transport] { transport.reset(); }, Qt::QueuedConnection);
    EXPECT_EQ(QCoro::waitFor(std::move(sending)), noResponse()) << "the transport went away";
}

TEST_F(BulkTransportTest, GoesThroughTheProxyQtNetworkWouldTake) {
    // Loopback is never proxied by the system's choice, whatever the
    // environment says; libcurl alone would go to the dead proxy.
    qputenv("http_proxy", "http://127.0.0.1:9");
    // The answer is 404 from the service rather than a transport failure, which shows the request
    // went straight to loopback and not to the proxy named in http_proxy. The variable is unset
    // right after so that later sends are not affected.
    const ServiceAnswer direct = sendBulk(chunk("up-1", "x"));
    qunsetenv("http_proxy");
    EXPECT_EQ(direct.status, 404) << direct.detail.toStdString();

    // The service stands in for a proxy the manager is given: a request
    // through it reaches a service (which knows no such URL) although its
    // host does not exist.
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", quint16(service->baseUrl().port())));
    // A .invalid host never resolves, so any answer at all must have come through the proxy.
    const QUrl elsewhere("http://tandemo.invalid/");
    const ServiceAnswer viaQt = sendQt(chunk("up-1", "x"), 60s, elsewhere);
    EXPECT_EQ(viaQt.status, 404) << viaQt.detail.toStdString();
    // The bulk transport matching Qt's 404 shows it took the same proxy that the manager was
    // configured with.
    EXPECT_EQ(sendBulk(chunk("up-1", "x"), 60s, elsewhere), viaQt);
}

} // namespace
