/*
 * Runs one service process for the whole suite with a chunk-size argument and signs in once,
 * keeping the process and session cookie in statics that every test shares. Before each test it
 * resets the service's scripts and request record and points the fixture's base URL preference at
 * the process. The script and requests helpers drive the service's /_test/ control endpoints: a
 * test scripts replies first, runs a client, then reads back what arrived.
 */
#include "ServiceClientSupport.h"

#include "core/foundation/Config.h"
#include "fakes/TestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace tandemo::testing {

std::unique_ptr<ServiceProcess> ServiceClientTest::service;
QString ServiceClientTest::cookie;

// The upload tests later see 262144-byte chunks although 100000 is passed here.
void ServiceClientTest::SetUpTestSuite() {
    ServiceProcess::Options options;
    // Below the client's floor, so the floor shows.
    options.extraArguments = {"--chunk-size", "100000"};
    service = std::make_unique<ServiceProcess>(options);
    // Taken once here and reused as the session by every test in the suite.
    cookie = service->signIn();
}

// Destroying the ServiceProcess after the last test of the suite ends the process.
void ServiceClientTest::TearDownTestSuite() { service.reset(); }

void ServiceClientTest::SetUp() {
    // A fatal assertion in SetUp skips the test body, so a dead service fails each test at this
    // line instead of deep inside a client call.
    ASSERT_TRUE(service->isRunning());
    service->control("POST", "/_test/reset");
    // Set after the reset because the preferences are a per-test member; clients built later in
    // the test read the URL from here.
    preferences.setValue(PreferenceKey::baseURL, service->baseUrl().toString());
}

void ServiceClientTest::script(const QByteArray& method, const QString& path, const QJsonArray& answers) {
    service->control("POST", "/_test/scripts",
                     QJsonObject{{"method", QString::fromLatin1(method)}, {"path", path}, {"answers", answers}});
}

QJsonArray ServiceClientTest::requests() const {
    return service->control("GET", "/_test/requests")["requests"].toArray();
}

QByteArray toneTake() {
    // The static initialiser runs ffmpeg at most once per process; later calls return the cached
    // bytes. The temporary folder is removed when the lambda returns, after the file has been
    // read. It waits up to 30000 ms.
    static const QByteArray take = [] {
        QTemporaryDir folder;
        const QString output = folder.filePath("take.m4a");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                "-ac", "1", "-c:a", "aac", output});
        ffmpeg.waitForFinished(30000);
        return readFile(output);
    }();
    return take;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // fillRange writes size / 4 whole 32-bit words; the leftover 0 to 3 bytes get their own index.
    // For size 10, bytes 0..7 are random and bytes 8 and 9 hold 8 and 9.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i) bytes[i] = char(i);
    return bytes;
}

} // namespace tandemo::testing

namespace tandemo {

// gtest finds these printers by argument-dependent lookup, so they must stay in the namespace of
// the printed types.
void PrintTo(const DictationError& error, std::ostream* out) {
    *out << "DictationError{kind " << int(error.kind) << ", code \"" << error.code.toStdString() << "\", message \""
         << error.message.toStdString() << "\", retryable " << error.retryable << ", detail \""
         << error.detail.toStdString() << "\"}";
}
void PrintTo(const DictationResult& result, std::ostream* out) {
    *out << "DictationResult{\"" << result.text.toStdString() << "\"}";
}
void PrintTo(const MeetingUploadError& error, std::ostream* out) { *out << error.describe().toStdString(); }
void PrintTo(const OffsetMismatch& mismatch, std::ostream* out) { *out << "OffsetMismatch{" << mismatch.offset << "}"; }
void PrintTo(const UploadedMeeting& uploaded, std::ostream* out) {
    *out << "UploadedMeeting{" << uploaded.jobId.toStdString() << "}";
}

} // namespace tandemo
