// The service with --transcriber openai-compatible against a fake server of
// the /v1/audio/transcriptions API: what it sends, how it reads the answer's
// segments, how refusals, failures, slow servers and dropped connections
// reach the dictation endpoint and meeting jobs, and that the key stays
// secret.
#include "FakeTranscriptionServer.h"
#include "ServiceTestSupport.h"

#include "fakes/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace tandemo::testing;

namespace {

// A made-up key that the later tests look for in requests, replies, logs and stored files.
constexpr const char* key = "sk-test-4f9a1c2b7e";

// The service speaking to `server`, with these extra arguments.
ServiceProcess::Options recogniserAt(const QString& url, QStringList extra = {}) {
    // Selects the openai-compatible transcriber and puts its address before any extra arguments.
    return serviceOptions(QStringList{"--transcriber-url", url} + extra, "openai-compatible");
}

// The key in the environment of services started while this lives.
class KeyInEnvironment {
public:
    // Only services started after this constructor see the key. The destructor removes it, so
    // later services start without one.
    KeyInEnvironment() { qputenv("TANDEMO_TRANSCRIBER_KEY", key); }
    ~KeyInEnvironment() { qunsetenv("TANDEMO_TRANSCRIBER_KEY"); }
};

// What this process and its children write to standard error while this
// lives (a service started now inherits it).
class CapturedStandardError {
public:
    CapturedStandardError() {
        // Flushing first sends anything already buffered to the real standard error.
        std::fflush(stderr);
        // Keeps a copy of descriptor 2 so that restore() can put it back.
        saved_ = ::dup(2);
        file_.open();
        ::dup2(file_.handle(), 2);
    }
    ~CapturedStandardError() { restore(); }
    QByteArray text() {
        // Restoring first flushes the last writes into the file before it is read.
        restore();
        return readFile(file_.fileName());
    }

private:
    void restore() {
        // Guards against a second restore, because text() and then the destructor both call it.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// Pads n to 12 digits, so dictationId(7) ends in 000000000007 and each take gets a distinct id.
QString dictationId(int n) { return QString("eeeeeeee-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')); }

TEST(OpenAiTranscriberTest, ATakeGoesAsAMultipartWavWithTheModelAndTheKey) {
    FakeTranscriptionServer server;
    // The reply's text is trimmed, capitalised and given a full stop, so "  hello there  " becomes
    // "Hello there." with two words.
    server.queue({200, R"({"text": "  hello there  ", "segments": [{"start": 0, "end": 1.2, "text": "hello there"}]})"});
    const KeyInEnvironment environment;
    ServiceProcess service(recogniserAt(server.url(), {"--transcriber-model", "whisper-large-v3"}));
    const QString cookie = service.signIn();

    const QByteArray take = toneTake(1.5);
    const auto reply = dictate(service, cookie, dictationId(1), take);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json()["text"].toString(), "Hello there.");
    EXPECT_EQ(reply.json()["words"].toInt(), 2);

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    const auto& request = received[0];
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.authorization, std::string("Bearer ") + key);
    EXPECT_EQ(request.model, "whisper-large-v3");
    // verbose_json is requested so that the answer carries segments.
    EXPECT_EQ(request.responseFormat, "verbose_json");
    EXPECT_EQ(request.fileName, "audio.wav");
    EXPECT_EQ(request.fileType, "audio/wav");
    // RIFF/WAVE, PCM, mono, 16 kHz, 16-bit, as long as the take.
    const QByteArray wav = QByteArray::fromStdString(request.file);
    ASSERT_GE(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
    // The offsets follow the 44-byte WAV header: format 1 (PCM) at 20, channels at 22, sample rate
    // at 24, bits per sample at 34 and the data size at 40.
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 20), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);
    const quint32 data = qFromLittleEndian<quint32>(wav.constData() + 40);
    EXPECT_EQ(qsizetype(data) + 44, wav.size());
    // Mono 16-bit audio at 16 kHz is 32000 bytes a second, so the data size divided by that gives
    // the take's length.
    EXPECT_NEAR(data / 32000.0, reply.json()["durationSeconds"].toDouble(), 0.01);
}

TEST(OpenAiTranscriberTest, TheAddressMayNameTheServerItsV1OrTheEndpoint) {
    FakeTranscriptionServer server;
    // The address may stop at the server, end in a slash or in /v1, or name the endpoint itself;
    // any path prefix is kept.
    const std::pair<QString, std::string> cases[] = {
        {"", "/v1/audio/transcriptions"},
        {"/", "/v1/audio/transcriptions"},
        {"/v1", "/v1/audio/transcriptions"},
        {"/proxy/v1/audio/transcriptions", "/proxy/v1/audio/transcriptions"},
        {"/proxy/", "/proxy/v1/audio/transcriptions"},
    };
    const QByteArray take = toneTake(1);
    int n = 0;
    for (const auto& [suffix, path] : cases) {
        SCOPED_TRACE(suffix.toStdString());
        // One server serves every case, so back() is the request that this case made.
        ServiceProcess service(recogniserAt(server.url() + suffix));
        EXPECT_EQ(dictate(service, service.signIn(), dictationId(++n), take).status, 200);
        EXPECT_EQ(server.received().back().path, path);
        // No KeyInEnvironment is alive here, so the service has no key.
        EXPECT_TRUE(server.received().back().authorization.empty()) << "no key, no Authorization";
    }
}

TEST(OpenAiTranscriberTest, AMeetingTakesItsTimingFromTheServersSegments) {
    FakeTranscriptionServer server;
    // The first stretch (1.0 to 4.0 s, sent from 0.8 s) in two segments; the
    // second answered without any.
    server.queue({200, R"({"text": "First part. Second part.", "segments": [
                            {"start": 0.2, "end": 1.7, "text": " First part."},
                            {"start": 1.9, "end": 3.2, "text": " Second part."}]})"});
    // The second stretch's answer has no segments, so the whole stretch becomes one cue.
    server.queue({200, R"({"text": "the end"})"});
    ServiceProcess service(recogniserAt(server.url()));
    const QString cookie = service.signIn();
    const QString job = uploadMeeting(service, cookie, meetingRecording({{1.0, 4.0}, {6.0, 7.0}}, 8));
    waitForMeeting(service, cookie, job, "done");
    // Segment times count from the audio sent at 0.8 s: 0.2 + 0.8 = 1.0, 1.7 + 0.8 = 2.5, 1.9 +
    // 0.8 = 2.7 and 3.2 + 0.8 = 4.0. The leading spaces are dropped.
    EXPECT_EQ(service.request("GET", "/meetings/" + job + "/transcript.srt", {}, {}, cookie).body,
              "1\n00:00:01,000 --> 00:00:02,500\nFirst part.\n\n"
              "2\n00:00:02,700 --> 00:00:04,000\nSecond part.\n\n"
              "3\n00:00:06,000 --> 00:00:07,000\nThe end.\n\n");
    // One request is made per stretch.
    EXPECT_EQ(server.received().size(), 2u);
}

TEST(OpenAiTranscriberTest, RefusalsAndFailuresBecomeTheDictationErrors) {
    struct Case {
        const char* name;
        FakeTranscriptionServer::Answer answer;
        int status;
        const char* error;
    };
    // A refused key, a forbidden request or an unknown model makes dictation unavailable (503).
    // Rate limits and overload become busy (429). Anything else, including unreadable answers and
    // dropped connections, is a transcription failure (500).
    const Case cases[] = {
        {"wrong key", {401, R"({"error": {"message": "Invalid key"}})"}, 503, "dictation_unavailable"},
        {"forbidden", {403, "{}"}, 503, "dictation_unavailable"},
        {"unknown model", {404, R"({"error": "no such model"})"}, 503, "dictation_unavailable"},
        {"rate limited", {429, R"({"error": {"message": "Slow down"}})"}, 429, "busy"},
        {"overloaded", {503, "busy", "text/plain"}, 429, "busy"},
        {"server error", {500, "<html>oops</html>", "text/html"}, 500, "transcription_failed"},
        {"audio refused", {400, R"({"error": {"message": "Invalid file format"}})"}, 500, "transcription_failed"},
        {"not JSON", {200, "<html>hello</html>", "text/html"}, 500, "transcription_failed"},
        {"JSON without text", {200, R"({"segments": []})"}, 500, "transcription_failed"},
        {"dropped connection", {200, "", "application/json", 0, true}, 500, "transcription_failed"},
    };
    FakeTranscriptionServer server;
    ServiceProcess service(recogniserAt(server.url()));
    const QString cookie = service.signIn();
    const QByteArray take = toneTake(1);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One answer per case keeps the queue in step with the requests.
        server.queue(c.answer);
        const auto reply = dictate(service, cookie, dictationId(++n), take);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json()["error"].toString(), c.error);
    }
    // Nothing of it was stored: the same take goes through once the server answers.
    EXPECT_EQ(dictate(service, cookie, dictationId(1), take).status, 200);
    // A silent take never bothers the server.
    const auto asked = server.received().size();
    EXPECT_EQ(dictate(service, cookie, dictationId(99), silentTake(1)).json()["error"].toString(), "no_speech");
    // The unchanged count shows that the silent take was answered without a request to the server.
    EXPECT_EQ(server.received().size(), asked);
}

TEST(OpenAiTranscriberTest, AServerThatCannotBeReachedMakesDictationUnavailable) {
    int closedPort = 0;
    {
        // The server lives only long enough to pick a free port, which it closes when it is
        // destroyed.
        FakeTranscriptionServer gone;
        closedPort = QUrl(gone.url()).port();
    }
    ServiceProcess service(recogniserAt(QString("http://127.0.0.1:%1").arg(closedPort)));
    const auto reply = dictate(service, service.signIn(), dictationId(1), toneTake(1));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.json()["error"].toString(), "dictation_unavailable");
}

TEST(OpenAiTranscriberTest, ASlowServerIsCutOffInProportionToTheAudio) {
    FakeTranscriptionServer server;
    ServiceProcess service(recogniserAt(server.url(), {"--transcriber-timeout", "1", "--transcriber-timeout-factor", "0.5"}));
    const QString cookie = service.signIn();

    // The answer waits 60 s, far beyond the limit.
    server.queue({200, R"({"text": "Too late."})", "application/json", 60000});
    const auto started = std::chrono::steady_clock::now();
    const auto reply = dictate(service, cookie, dictationId(1), toneTake(2));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.json()["error"].toString(), "transcription_failed");
    // For a 2 s take the limit is 1 + 0.5 × 2 = 2 s, and 1.9 s leaves room for timing slack.
    EXPECT_GE(took, std::chrono::milliseconds(1900)) << "1 s and 0.5 s for each of the 2 s";
    // The upper bound shows that the 60 s delay was cut off.
    EXPECT_LT(took, std::chrono::seconds(10));

    server.queue({200, R"({"text": "Too late."})", "application/json", 60000});
    const QString job = uploadMeeting(service, cookie, meetingRecording({{0.5, 2.5}}, 3));
    const QByteArray page = waitForMeeting(service, cookie, job, "failed");
    EXPECT_TRUE(page.contains("The recogniser did not answer within 2 seconds.")) << page.toStdString();
}

TEST(OpenAiTranscriberTest, TheKeyIsNeverLoggedStoredOrEchoed) {
    QTemporaryDir folder;
    const QString keyFile = folder.filePath("key");
    writeFile(keyFile, QByteArray(key) + "\n");
    FakeTranscriptionServer server;
    // A server that repeats the key it was given in its refusal.
    const std::string echo = std::string(R"({"error": {"message": "Incorrect API key provided: )") + key + R"("}})";
    // Several refusals are queued so that later requests also meet one.
    for (int i = 0; i < 4; ++i) server.queue({401, echo});

    QByteArray log;
    QString data;
    {
        CapturedStandardError standardError;
        // The key comes from a file that ends in a newline, not from the environment.
        ServiceProcess service(recogniserAt(server.url(), {"--transcriber-key-file", keyFile}));
        // Kept so that every stored file can be searched after the service is gone.
        data = service.dataDirectory();
        const QString cookie = service.signIn();
        const auto reply = dictate(service, cookie, dictationId(1), toneTake(1));
        EXPECT_EQ(reply.status, 503);
        EXPECT_FALSE(reply.body.contains(key));
        const QString job = uploadMeeting(service, cookie, meetingRecording({{0.5, 1.5}}, 2));
        const QByteArray page = waitForMeeting(service, cookie, job, "failed");
        EXPECT_TRUE(page.contains("refusing the key")) << page.toStdString();
        EXPECT_FALSE(page.contains(key));
        // Stopping the service first lets it finish writing before standard error is read.
        service.stop();
        log = standardError.text();
    }
    EXPECT_EQ(server.received().front().authorization, std::string("Bearer ") + key) << "read from the file, trimmed";
    // The service logs the refusal with the key replaced by [key].
    EXPECT_TRUE(log.contains("Incorrect API key provided: [key]")) << log.toStdString();
    EXPECT_FALSE(log.contains(key));
    // Every file under the data directory, including those in subfolders, is searched for the key.
    for (QDirIterator files(data, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        const QString file = files.next();
        EXPECT_FALSE(readFile(file).contains(key)) << file.toStdString();
    }
}

TEST(OpenAiTranscriberTest, AnUnreadableKeyFileOrAMissingAddressStopsTheStart) {
    QTemporaryDir data;
    const std::pair<QStringList, QByteArray> cases[] = {
        {{"--transcriber-url", "http://127.0.0.1:9", "--transcriber-key-file", data.filePath("missing")},
         "cannot read the key file " + data.filePath("missing").toUtf8()},
        {{}, "--transcriber openai-compatible needs --transcriber-url URL"},
    };
    for (const auto& [arguments, complaint] : cases) {
        QProcess process;
        // Started directly rather than through ServiceProcess, so the test can read its exit code
        // and standard error.
        process.start(TANDEMO_SERVICE_BINARY,
                      QStringList{"--data", data.path(), "--listen", "127.0.0.1:0", "--transcriber", "openai-compatible"} + arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        // A bad configuration ends the process with exit code 2 before it serves anything.
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardError().contains(complaint)) << complaint.toStdString();
    }
}

} // namespace
