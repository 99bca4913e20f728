/*
 * Helpers for the service tests. Audio takes are made by running the ffmpeg and espeak-ng
 * command-line tools in temporary folders and reading the result back as bytes. Thin wrappers over
 * ServiceProcess::request cover the upload and dictation API. An upload goes through openBody and
 * postJson to /api/uploads, then putChunk, then a completion post; uploadMeeting runs these steps
 * in that order, and waitForMeeting polls the meeting page afterwards. Failures are recorded as
 * non-fatal test failures and give empty results, so callers must check for empty bytes or ids.
 */
#include "ServiceTestSupport.h"

#include "fakes/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tandemo::testing {
namespace {

// Waits up to 60 s; a timeout or a non-zero exit records a failure with the tool's error output
// and returns false.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Encodes what ffmpeg reads from `input` (a lavfi source or a file) as AAC in M4A.
QByteArray encode(const QStringList& input, double seconds = 0) {
    // The folder and its files are removed when it goes out of scope, after readFile has read the
    // output.
    QTemporaryDir folder;
    const QString output = folder.filePath("take.m4a");
    QStringList arguments{"-loglevel", "error", "-y"};
    arguments << input;
    // The lavfi sources never end, so they need a positive length; the default 0 encodes a file
    // input whole.
    if (seconds > 0) arguments << "-t" << QString::number(seconds);
    arguments << "-ac" << "1" << "-c:a" << "aac" << output;
    if (!run("ffmpeg", arguments)) return {};
    return readFile(output);
}

} // namespace

ServiceProcess::Options serviceOptions(const QStringList& extraArguments, const QString& transcriber, bool testMode) {
    ServiceProcess::Options options;
    options.extraArguments = extraArguments;
    options.transcriber = transcriber;
    options.testMode = testMode;
    return options;
}

QByteArray toneTake(double seconds) {
    return encode({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"}, seconds);
}

QByteArray silentTake(double seconds) {
    return encode({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono"}, seconds);
}

QByteArray spokenTake(const QString& sentence) {
    QTemporaryDir folder;
    const QString wave = folder.filePath("speech.wav");
    if (!run("espeak-ng", {"-v", "en-us", "-w", wave, sentence})) return {};
    return encode({"-i", wave});
}

QByteArray meetingRecording(const std::vector<std::pair<double, double>>& sounds, double seconds) {
    QStringList during;
    // Two sounds (1,2) and (4,5) give "if(between(t,1,2)+between(t,4,5),0.5*sin(2*PI*440*t),0)".
    // With no sounds the condition is "0", giving digital silence throughout.
    for (const auto& [start, end] : sounds) during << QString("between(t,%1,%2)").arg(start).arg(end);
    const QString expression =
        QString("if(%1,0.5*sin(2*PI*440*t),0)").arg(during.isEmpty() ? QString("0") : during.join('+'));
    QTemporaryDir folder;
    const QString output = folder.filePath("meeting.m4a");
    if (!run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        QString("aevalsrc='%1':s=16000:d=%2").arg(expression).arg(seconds), "-ac", "1", "-c:a", "aac",
                        "-b:a", "48k", output}))
        return {};
    return readFile(output);
}

QString contentFingerprint(const QByteArray& bytes) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // SHA-256 over a fixed prefix, then the size as a little-endian 64-bit integer, then the
    // content.
    hash.addData(QByteArrayView("tandemo-fp-v1:"));
    const qint64 size = qToLittleEndian<qint64>(bytes.size());
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
    // part is 8 MiB. Above 16 MiB only the first and last 8 MiB are hashed, so in a 20 MiB file
    // the middle 4 MiB does not change the result; the size still separates files of different
    // length.
    constexpr qsizetype part = 8 << 20;
    if (bytes.size() > 2 * part) {
        hash.addData(QByteArrayView(bytes).first(part));
        hash.addData(QByteArrayView(bytes).last(part));
    } else {
        hash.addData(bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject openBody(const QByteArray& bytes, const QString& title) {
    QJsonObject body{{"filename", title + " — 14 Mar 2025 09.26.m4a"},
                     {"mimeType", "audio/mp4"},
                     {"size", bytes.size()},
                     {"recordedAt", "2025-03-14T09:26:53Z"},
                     {"client", "linux"}};
    // The fingerprint is added only for non-empty bytes; the size is always sent.
    if (!bytes.isEmpty()) body.insert("contentFingerprint", contentFingerprint(bytes));
    return body;
}

ServiceProcess::Reply postJson(const ServiceProcess& service, const QString& path, const QJsonObject& body,
                               const QString& cookie) {
    return service.request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", cookie);
}

ServiceProcess::Reply dictate(const ServiceProcess& service, const QString& cookie, const QString& id,
                              const QByteArray& audio) {
    return service.request("POST", "/api/dictations?id=" + id + "&client=keyboard", audio, "audio/mp4", cookie);
}

ServiceProcess::Reply putChunk(const ServiceProcess& service, const QString& cookie, const QString& uploadId,
                               qint64 offset, const QByteArray& bytes) {
    return service.request("PUT", "/api/uploads/" + uploadId + "/chunk?offset=" + QString::number(offset), bytes,
                           "application/octet-stream", cookie);
}

} // namespace tandemo::testing

namespace tandemo::testing {

QString uploadMeeting(const ServiceProcess& service, const QString& cookie, const QByteArray& bytes, const QString& title) {
    // EXPECT checks let the steps go on after a failure; an empty id then reaches waitForMeeting,
    // which reports it.
    const auto opened = postJson(service, "/api/uploads", openBody(bytes, title), cookie);
    EXPECT_EQ(opened.status, 201) << opened.body.toStdString();
    const QString id = opened.json()["id"].toString();
    // Empty content sends no chunk and goes straight to completion.
    if (!bytes.isEmpty()) {
        EXPECT_EQ(putChunk(service, cookie, id, 0, bytes).status, 200);
    }
    const auto completed = postJson(service, "/api/uploads/" + id + "/complete", {{"size", bytes.size()}}, cookie);
    EXPECT_EQ(completed.status, 200) << completed.body.toStdString();
    // The returned id comes from the completion reply, the job's id, which is what the meeting
    // page is addressed by.
    return completed.json()["id"].toString();
}

QByteArray waitForMeeting(const ServiceProcess& service, const QString& cookie, const QString& jobId,
                          const QString& state, double seconds) {
    if (jobId.isEmpty()) {
        ADD_FAILURE() << "no meeting to wait for";
        return {};
    }
    // The page marks its job state in a data-state attribute, e.g. data-state="done".
    const QByteArray wanted = "data-state=\"" + state.toUtf8() + "\"";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    QByteArray page;
    // A do-while, so the page is fetched at least once even when seconds is zero or less.
    do {
        page = service.request("GET", "/meetings/" + jobId, {}, {}, cookie).body;
        if (page.contains(wanted)) return page;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the other process is at work
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "meeting " << jobId.toStdString() << " never reached " << state.toStdString() << "; its page:\n"
                  << page.toStdString();
    return page;
}

} // namespace tandemo::testing
