// The meeting upload on loopback.
//
//   bench_upload --base-url URL --cookie VALUE --file PATH
//       one upload of PATH with MeetingUploader; prints "upload seconds: S"
//       (bench/upload_vs_curl.sh compares that with curl sending the same requests)
//   bench_upload [benchmark flags]
//       starts its own tandemo-service and measures uploads of a 64 MiB
//       recording and the fingerprint of a 256 MiB one
#include "core/service/MeetingUploader.h"
#include "platform/AppInfo.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/qt/QtScheduler.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace tandemo;

namespace {

// An in-memory Preferences: values live in a map for the life of the object, nothing is persisted,
// and foreignValue answers nothing for any key.
class BenchPreferences final : public Preferences {
public:
    std::optional<PreferenceValue> value(const QString& key) const override {
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional(it->second);
    }
    void setValue(const QString& key, const PreferenceValue& value) override { m_values[key] = value; }
    void remove(const QString& key) override { m_values.erase(key); }
    QStringList keys() const override {
        QStringList result;
        for (const auto& entry : m_values) result << entry.first;
        return result;
    }
    std::optional<PreferenceValue> foreignValue(const QString&, const QString&) const override { return std::nullopt; }

private:
    std::map<QString, PreferenceValue> m_values;
};

// Fixed identity answers, so the uploader sees a version of "bench" and build "0" and the real
// process id.
class BenchAppInfo final : public AppInfo {
public:
    std::optional<QString> shortVersion() const override { return QStringLiteral("bench"); }
    std::optional<QString> buildNumber() const override { return QStringLiteral("0"); }
    QString applicationId() const override { return QStringLiteral("app.tandemo.Bench"); }
    qint64 processId() const override { return QCoreApplication::applicationPid(); }
};

// Every location is a subdirectory named under one temporary directory; the directories are not
// created here.
class BenchPaths final : public Paths {
public:
    QString applicationSupport() const override { return m_root.filePath(QStringLiteral("support")); }
    QString logs() const override { return m_root.filePath(QStringLiteral("logs")); }
    QString downloads() const override { return m_root.filePath(QStringLiteral("downloads")); }
    QString temporary() const override { return m_root.filePath(QStringLiteral("tmp")); }
    QString executable() const override { return QCoreApplication::applicationFilePath(); }

private:
    // Removed with everything under it when the BenchPaths is destroyed, so each UploadBench
    // starts with empty storage.
    QTemporaryDir m_root;
};

// Everything an upload needs, pointed at one service.
class UploadBench {
public:
    // The uploader reads the service's address from the "baseURL" preference, so this must be set
    // before any upload.
    explicit UploadBench(const QUrl& baseURL) {
        m_preferences.setValue(QStringLiteral("baseURL"), baseURL.toString());
    }

    // A pending meeting whose recording is `file` (linked, not copied).
    PendingMeeting meetingFor(const QString& file) {
        // A fresh UUID each call, so meetings from successive rounds never share metadata or an
        // audio path.
        PendingMeeting meeting{QUuid::createUuid(), QStringLiteral("Benchmark"), QDateTime::currentDateTimeUtc(), 0,
                               std::nullopt};
        // The meeting is saved first so that audioFile can name its path under the bench's own
        // storage.
        meeting.save(m_paths);
        // On Unix this makes a symbolic link, so the recording is read in place and a large file
        // costs no copy.
        QFile::link(QFileInfo(file).absoluteFilePath(), meeting.audioFile(m_paths));
        return meeting;
    }

    MeetingUploadOutcome upload(const QString& cookie, const PendingMeeting& meeting) {
        // A new uploader per upload, sharing one network manager and scheduler; waitFor runs the
        // coroutine to its end and the progress callback ignores every report.
        MeetingUploader uploader(m_network, m_preferences, m_appInfo, m_paths, m_scheduler);
        return QCoro::waitFor(uploader.upload(cookie, meeting, [](double) {}));
    }

private:
    BenchPreferences m_preferences;
    BenchAppInfo m_appInfo;
    BenchPaths m_paths;
    QtScheduler m_scheduler;
    QNetworkAccessManager m_network;
};

// Names each of the outcome's three alternatives for an error message; anything that is neither
// uploaded nor an upload error is taken as an offset mismatch.
QString describe(const MeetingUploadOutcome& outcome) {
    if (const auto* done = std::get_if<UploadedMeeting>(&outcome)) return QStringLiteral("job ") + done->jobId;
    if (const auto* error = std::get_if<MeetingUploadError>(&outcome)) return error->describe();
    return std::get<OffsetMismatch>(outcome).description();
}

// One timed upload for the comparison script: answers 0 and prints the seconds on success, 1 with
// a description on failure.
int uploadOnce(const QString& baseURL, const QString& cookie, const QString& file) {
    UploadBench bench{QUrl(baseURL)};
    const PendingMeeting meeting = bench.meetingFor(file);
    // The timer starts after the meeting is set up, so only the upload itself is measured.
    QElapsedTimer timer;
    timer.start();
    const MeetingUploadOutcome outcome = bench.upload(cookie, meeting);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!std::holds_alternative<UploadedMeeting>(outcome)) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(describe(outcome)));
        return 1;
    }
    std::printf("upload seconds: %.4f\n", seconds);
    return 0;
}

// A tandemo-service of our own (next to this program) on a free port.
class OwnService {
public:
    // The service runs from the directory of this program and keeps its data in a temporary
    // directory removed with this object.
    OwnService() {
        m_process.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tandemo-service")));
        // Port 0 lets the system pick a free port; the service reports the one it got on its first
        // line of output.
        m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                                m_data.path()});
        m_process.start();
        // Waits up to ten seconds for that first line; if the line does not match, m_baseURL stays
        // empty and signIn answers an empty cookie.
        m_process.waitForReadyRead(10000);
        static const QRegularExpression listening(QStringLiteral(R"(listening on (http://\S+))"));
        const auto match = listening.match(QString::fromUtf8(m_process.readLine()));
        if (match.hasMatch()) m_baseURL = QUrl(match.captured(1));
    }
    // Terminates the service and waits up to ten seconds for it, before its data directory goes.
    ~OwnService() {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    QUrl baseURL() const { return m_baseURL; }

    // Signs a fresh account in and answers its session cookie.
    QString signIn() const {
        QNetworkAccessManager network;
        QNetworkRequest request(m_baseURL.resolved(QUrl(QStringLiteral("signin"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // Redirects are not followed, so the Set-Cookie header read below is the one on the
        // sign-in answer itself.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray("email=bench%40example.org")));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
        // Only the cookie named "session" counts; with none, an empty text comes back and the
        // benchmark skips.
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(reply->rawHeader("Set-Cookie")))
            if (cookie.name() == "session") return QString::fromUtf8(cookie.value());
        return {};
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QUrl m_baseURL;
};

// Filled 32-bit word by word, size / 4 words: 64 MiB takes 16,777,216 of them.
QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Uploads one 64 MiB recording per round to a service started for this benchmark and signed in
// with a fresh account.
void BM_UploadToLocalService(benchmark::State& state) {
    OwnService service;
    const QString cookie = service.signIn();
    if (cookie.isEmpty()) {
        state.SkipWithError("the service did not start or sign in");
        return;
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("meeting.m4a"));
    // Generated once; each round changes only its first bytes.
    QByteArray recording = randomBytes(state.range(0));
    UploadBench bench{service.baseURL()};
    quint64 round = 0;
    for (auto _ : state) {
        // Writing the file and preparing the meeting are kept out of the measured time.
        state.PauseTiming();
        // A different recording every round, or the service knows it already.
        ++round;
        // The round number overwrites the first eight bytes, so round 1 and round 2 have different
        // contents and fingerprints.
        std::memcpy(recording.data(), &round, sizeof round);
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(recording);
        out.close();
        const PendingMeeting meeting = bench.meetingFor(file);
        state.ResumeTiming();
        const MeetingUploadOutcome outcome = bench.upload(cookie, meeting);
        if (!std::holds_alternative<UploadedMeeting>(outcome)) {
            state.SkipWithError(qPrintable(describe(outcome)));
            return;
        }
    }
    // Bytes processed is rounds times the recording's size, giving a throughput figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// 64 << 20 is 67,108,864 bytes; real time is measured since the upload waits on another process.
BENCHMARK(BM_UploadToLocalService)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the fingerprint computation over a 256 MiB buffer (268,435,456 bytes) held in memory, with
// no file or network.
void BM_FingerprintOfALargeRecording(benchmark::State& state) {
    const QByteArray recording = randomBytes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(MeetingUploader::fingerprint(recording));
}
BENCHMARK(BM_FingerprintOfALargeRecording)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The presence of --file alone selects the one-upload mode; its options are then parsed and
    // benchmark flags are not read.
    if (arguments.contains(QStringLiteral("--file"))) {
        QCommandLineParser parser;
        parser.addOptions({{QStringLiteral("base-url"), QStringLiteral("Service root"), QStringLiteral("url")},
                           {QStringLiteral("cookie"), QStringLiteral("Session cookie value"), QStringLiteral("value")},
                           {QStringLiteral("file"), QStringLiteral("Recording to upload"), QStringLiteral("path")}});
        parser.process(arguments);
        return uploadOnce(parser.value(QStringLiteral("base-url")), parser.value(QStringLiteral("cookie")),
                          parser.value(QStringLiteral("file")));
    }
    // Without --file every argument goes to the benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
