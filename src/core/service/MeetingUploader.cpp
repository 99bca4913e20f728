/*
 * Runs one delivery attempt of a meeting's recording in three steps: open an upload with a JSON
 * body carrying the size and a fingerprint, send the file in chunks from wherever the service says
 * it stands, then complete it. upload packs everything the attempt needs into an Attempt held by
 * value and hands it to the runAttempt coroutine, which maps the audio file and drives the steps
 * through send. send picks either Qt Network's exchange or the shared BulkTransport, and funnels
 * every answer through interpret into a Reply. Progress is posted through the scheduler rather
 * than called directly, and a 409 carrying an offset becomes an OffsetMismatch that the chunk loop
 * follows a bounded number of times.
 */
#include "MeetingUploader.h"

#include "core/foundation/Config.h"
#include "core/service/BulkTransport.h"
#include "core/service/ServiceRequest.h"
#include "platform/Paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace tandemo {

namespace {

// SHA-256 by OpenSSL, which uses the processor's SHA instructions: the 16 MiB
// a large recording is fingerprinted by take an order of magnitude less time
// than with Qt's own SHA-256, which weighed on every upload.
class Sha256 {
public:
    // The member initialiser below runs before this body, so the context already exists when the
    // digest is initialised.
    Sha256() { EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr); }
    void add(QByteArrayView bytes) { EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())); }
    // Finalising ends the digest, so each fingerprint uses a fresh Sha256. For SHA-256, length
    // comes back as 32, which gives 64 hexadecimal characters.
    QByteArray result() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(length));
    }

private:
    // Owns the OpenSSL context and frees it with EVP_MD_CTX_free when the Sha256 goes away.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

QString unexpectedReply() { return QStringLiteral("Unexpected reply from Tandemo"); }
MeetingUploadError unexpectedReplyError() { return MeetingUploadError::server(unexpectedReply(), true); }

// Statuses after which sending the same recording again cannot help.
bool isFinalStatus(int status) { return status == 400 || status == 404 || status == 413 || status == 415; }

// Everything one attempt needs, held by value: the attempt outlives nothing it
// does not own but the network access manager, which it watches.
struct Attempt {
    // A QPointer turns null when the manager is destroyed, so send can end the attempt with a
    // network error instead of using a destroyed object.
    QPointer<QNetworkAccessManager> network;
    // Carries the chunks; shared, as an attempt may outlive its uploader.
    std::shared_ptr<BulkTransport> bulk;
    QUrl baseURL;
    QString userAgent;
    QString cookie;
    Duration timeLimit;
    // Borrowed from the uploader. Reports go through it, so progress callbacks run as separate
    // work rather than inside the attempt.
    Scheduler* scheduler;
    MeetingUploadService::Progress progress;

    // The callback is copied into the posted work, so the report still runs (or is skipped, for an
    // empty callback) after this Attempt is gone.
    void report(double fraction) const {
        scheduler->post([progress = progress, fraction] {
            if (progress) progress(fraction);
        });
    }
};

ServiceRequest jsonRequest(QStringList path, const QJsonObject& body) {
    ServiceRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.contentType = "application/json";
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// Which transport carries a request: Qt Network's, like every other request of
// the application, or the bulk transport for the chunks' large bodies.
enum class Carrier { qtNetwork, bulk };

// Takes the Attempt by value, so the coroutine keeps its own copy across the suspension. A manager
// that is already destroyed gives "No response" without sending anything.
QCoro::Task<MeetingUploader::Reply> send(Attempt attempt, ServiceRequest request, Carrier carrier = Carrier::qtNetwork) {
    if (!attempt.network) co_return MeetingUploadError::network(QStringLiteral("No response"));
    // Every request of the attempt carries the session cookie, set here rather than by the request
    // builders.
    request.cookie = attempt.cookie;
    // Awaited outside the conditional: g++ 12 destroys an answer awaited
    // inside one before it is read.
    QCoro::Task<ServiceAnswer> exchanging =
        carrier == Carrier::bulk
            ? attempt.bulk->exchange(*attempt.network, attempt.baseURL, attempt.userAgent, std::move(request),
                                     attempt.timeLimit)
            : exchange(*attempt.network, attempt.baseURL, attempt.userAgent, std::move(request), attempt.timeLimit);
    const ServiceAnswer answer = co_await std::move(exchanging);
    co_return MeetingUploader::interpret(answer);
}

// An upload id names a path segment of the next requests: an empty one, "." or
// ".." would name another endpoint.
bool isUsableUploadId(const QString& id) {
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..");
}

// Every member is optional because the open reply may leave any of them out. Which ones runAttempt
// requires depends on whether the reply reports a duplicate.
struct Opened {
    std::optional<QString> id;
    std::optional<qint64> chunkSize;
    std::optional<bool> duplicate;
    std::optional<QString> jobId;
    std::optional<bool> audioOnly;
};

// The members are kept only when JsonMembers reports the object valid. Members that are absent
// stay empty and are judged by the caller.
std::optional<Opened> decodeOpened(const QJsonObject& object) {
    JsonMembers members(object);
    Opened opened{members.text(QLatin1String("id")), members.integer(QLatin1String("chunkSize")),
                  members.boolean(QLatin1String("duplicate")), members.text(QLatin1String("jobId")),
                  members.boolean(QLatin1String("audioOnly"))};
    if (!members.valid()) return std::nullopt;
    return opened;
}

// The "received" member of a chunk reply: nothing when absent; an error value
// when the reply does not decode.
std::optional<std::optional<qint64>> decodeReceived(const QJsonObject& object) {
    JsonMembers members(object);
    const auto received = members.integer(QLatin1String("received"));
    if (!members.valid()) return std::nullopt;
    return received;
}

// Marked not retryable, so the delivery learns that sending again would not help.
MeetingUploadError unreadableRecording() {
    return MeetingUploadError::server(QStringLiteral("Couldn't read the recording"), false);
}

QStringList uploadPath(const QString& uploadId, QLatin1String step) {
    return {QStringLiteral("api"), QStringLiteral("uploads"), uploadId, step};
}

ServiceRequest openRequest(const PendingMeeting& meeting, QByteArrayView recording) {
    return jsonRequest({QStringLiteral("api"), QStringLiteral("uploads")},
                       MeetingUploader::openBody(meeting, recording.size(), MeetingUploader::fingerprint(recording)));
}

// Covers the bytes [offset, end). With 8 MiB chunks and a 20 MiB file, the third request has
// offset=16777216 and carries 4 MiB. fromRawData copies nothing, so the mapping or readCopy must
// outlive the request.
ServiceRequest chunkRequest(const QString& uploadId, QByteArrayView recording, qint64 offset, qint64 end) {
    ServiceRequest request;
    request.method = "PUT";
    request.path = uploadPath(uploadId, QLatin1String("chunk"));
    request.query = {{QStringLiteral("offset"), QString::number(offset)}};
    request.contentType = "application/octet-stream";
    // A view of the mapped file: the bytes are read where they lie.
    request.body = QByteArray::fromRawData(recording.data() + offset, end - offset);
    return request;
}

ServiceRequest completeRequest(const QString& uploadId, qint64 size) {
    return jsonRequest(uploadPath(uploadId, QLatin1String("complete")), QJsonObject{{QStringLiteral("size"), size}});
}

QCoro::Task<MeetingUploadOutcome> runAttempt(Attempt attempt, QString audioPath, PendingMeeting meeting) {
    // The QFile lives in the coroutine frame, so its mapping stays valid across every suspension
    // until the attempt ends.
    QFile file(audioPath);
    if (!file.open(QIODevice::ReadOnly)) co_return unreadableRecording();
    const qint64 size = file.size();
    const char* data = nullptr;
    // Mapped, so chunks are views of the file; read whole only where mapping is refused.
    QByteArray readCopy;
    // An empty file maps nothing. data stays null, the view is empty, the fingerprint is absent,
    // the chunk loop never runs, and complete is sent with size 0.
    if (size > 0) {
        data = reinterpret_cast<const char*>(file.map(0, size));
        if (!data) {
            readCopy = file.readAll();
            // After a short read, the bytes sent would disagree with the announced size and with
            // every offset, so the attempt fails instead.
            if (readCopy.size() != size) co_return unreadableRecording();
            data = readCopy.constData();
        }
    }
    const QByteArrayView recording(data, size);

    // Building the open request hashes the recording before anything is sent.
    MeetingUploader::Reply reply = co_await send(attempt, openRequest(meeting, recording));
    if (auto* failure = std::get_if<MeetingUploadError>(&reply)) co_return *failure;
    if (auto* mismatch = std::get_if<OffsetMismatch>(&reply)) co_return *mismatch;
    const auto opened = decodeOpened(std::get<QJsonObject>(reply));
    if (!opened) co_return unexpectedReplyError();
    // A duplicate ends the attempt only when it has a job id and is not flagged audio-only.
    // Otherwise the upload goes on as a fresh one, which then needs an upload id.
    if (opened->duplicate == true && opened->audioOnly != true && opened->jobId) {
        attempt.report(1.0);
        co_return UploadedMeeting{*opened->jobId};
    }
    // The id is required from here on because it becomes a path segment of every chunk request and
    // of the complete request.
    if (!opened->id || !isUsableUploadId(*opened->id)) co_return unexpectedReplyError();
    const QString uploadId = *opened->id;
    // A hint below 256 KiB is raised, so a hint of 1000 yields 262144.
    const qint64 chunk = MeetingUploader::chunkSize(opened->chunkSize);

    qint64 offset = 0;
    int resyncs = 0;
    // The next offset is the service's "received" value when the reply has one, and the chunk's
    // end otherwise. A reply of received=0 therefore sends the first chunk again.
    while (offset < size) {
        // The last chunk is cut to the remainder. With a 10 MiB file and 8 MiB chunks, the
        // requests cover [0, 8 MiB) and then [8 MiB, 10 MiB).
        const qint64 end = offset + std::min(chunk, size - offset);
        reply = co_await send(attempt, chunkRequest(uploadId, recording, offset, end), Carrier::bulk);
        // A 409 moves the offset to where the service stands, at most maximumResyncs times per
        // attempt. The sixth falls through to the last branch and ends the attempt as an
        // OffsetMismatch.
        if (auto* mismatch = std::get_if<OffsetMismatch>(&reply); mismatch && resyncs < MeetingUploader::maximumResyncs) {
            ++resyncs;
            offset = mismatch->offset;
        } else if (auto* object = std::get_if<QJsonObject>(&reply)) {
            const auto received = decodeReceived(*object);
            if (!received) co_return unexpectedReplyError();
            // With no "received" member, the chunk counts as taken whole and the loop continues
            // from end.
            offset = received->value_or(end);
        } else if (auto* failure = std::get_if<MeetingUploadError>(&reply)) {
            co_return *failure;
        } else {
            co_return std::get<OffsetMismatch>(reply);
        }
        // An offset outside the file would send bytes that are not the recording's.
        if (offset < 0 || offset > size) co_return unexpectedReplyError();
        // size is positive here because the loop runs only while offset < size. An offset of 8 MiB
        // in a 10 MiB file reports 0.8.
        attempt.report(static_cast<double>(offset) / static_cast<double>(size));
    }

    // Complete is sent even for an empty file and restates the total size.
    reply = co_await send(attempt, completeRequest(uploadId, size));
    if (auto* failure = std::get_if<MeetingUploadError>(&reply)) co_return *failure;
    if (auto* mismatch = std::get_if<OffsetMismatch>(&reply)) co_return *mismatch;
    JsonMembers completed(std::get<QJsonObject>(reply));
    const auto recordingId = completed.text(QLatin1String("id"));
    if (!completed.valid()) co_return unexpectedReplyError();
    // The service's "id" names the result when it is given. Without it, the upload id is returned
    // as the job id.
    co_return UploadedMeeting{recordingId.value_or(uploadId)};
}

} // namespace

MeetingUploadError MeetingUploadError::server(QString message, bool retryable) {
    MeetingUploadError error;
    error.kind = Kind::server;
    error.message = std::move(message);
    error.retryable = retryable;
    return error;
}

MeetingUploadError MeetingUploadError::network(QString detail) {
    MeetingUploadError error;
    error.kind = Kind::network;
    error.detail = std::move(detail);
    return error;
}

MeetingUploadError MeetingUploadError::signedOut() {
    MeetingUploadError error;
    error.kind = Kind::signedOut;
    return error;
}

// Produces log lines such as server(message: "Tandemo answered 500", retryable: true).
QString MeetingUploadError::describe() const {
    switch (kind) {
    case Kind::server:
        return QStringLiteral("server(message: \"%1\", retryable: %2)")
            .arg(message, retryable ? QStringLiteral("true") : QStringLiteral("false"));
    case Kind::network:
        return QStringLiteral("network(detail: \"%1\")").arg(detail);
    case Kind::signedOut:
        break;
    }
    return QStringLiteral("signedOut");
}

QString OffsetMismatch::description() const {
    return QStringLiteral("Tandemo kept asking for another part of the recording (byte %1)").arg(offset);
}

MeetingUploader::MeetingUploader(QNetworkAccessManager& network, const Preferences& preferences,
                                 const AppInfo& appInfo, const Paths& paths, Scheduler& scheduler, Duration timeLimit)
    : m_network(network), m_preferences(preferences), m_appInfo(appInfo), m_paths(paths), m_scheduler(scheduler),
      m_timeLimit(timeLimit), m_bulk(std::make_shared<BulkTransport>()) {}

// Every call builds a fresh Attempt, so the base URL, user agent and cookie are fixed for that
// attempt. The attempt's shared_ptr keeps the bulk transport alive while chunks are in flight.
QCoro::Task<MeetingUploadOutcome> MeetingUploader::upload(QString cookie, PendingMeeting meeting, Progress progress) {
    Attempt attempt{&m_network,        m_bulk,      Config::baseURL(m_preferences), Config::userAgentSuffix(m_appInfo),
                    std::move(cookie), m_timeLimit, &m_scheduler,                   std::move(progress)};
    const QString audioPath = meeting.audioFile(m_paths);
    // Returns runAttempt's task without awaiting it, so everything the attempt uses has been moved
    // into the task.
    return runAttempt(std::move(attempt), audioPath, std::move(meeting));
}

// Hashing only the head and tail keeps the cost bounded for large files, and the size in the
// prefix separates recordings that share both ends. A 20 MiB file hashes [0, 8 MiB) and [12 MiB,
// 20 MiB). A file of exactly 16 MiB is hashed whole, because the limit test is strictly greater.
std::optional<QString> MeetingUploader::fingerprint(QByteArrayView bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    Sha256 hash;
    hash.add(QByteArrayView("tandemo-fp-v1:"));
    // Converted to little-endian first, so the hashed bytes are the same on any processor.
    const qint64 count = qToLittleEndian<qint64>(bytes.size());
    hash.add(QByteArrayView(reinterpret_cast<const char*>(&count), sizeof count));
    if (bytes.size() > wholeFingerprintLimit) {
        hash.add(bytes.first(fingerprintSliceSize));
        hash.add(bytes.last(fingerprintSliceSize));
    } else {
        hash.add(bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// std::max also lifts a zero or negative hint to the minimum. No hint gives 8388608, and a hint of
// -1 gives 262144.
qint64 MeetingUploader::chunkSize(std::optional<qint64> hint) {
    return std::max(hint.value_or(defaultChunkSize), minimumChunkSize);
}

QJsonObject MeetingUploader::openBody(const PendingMeeting& meeting, qint64 size,
                                      const std::optional<QString>& fingerprint, const QLocale& locale,
                                      const QTimeZone& zone) {
    // recordedAt goes out in UTC as ISO 8601, while the file name uses the given zone and locale.
    QJsonObject body{
        {QStringLiteral("filename"), meeting.fileName(locale, zone)},
        {QStringLiteral("mimeType"), QStringLiteral("audio/mp4")},
        {QStringLiteral("size"), size},
        {QStringLiteral("recordedAt"), meeting.recordedAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("client"), QStringLiteral("mac")},
    };
    // Without a fingerprint, which is the case for an empty recording, the member is left out
    // rather than sent as null.
    if (fingerprint) body.insert(QStringLiteral("contentFingerprint"), *fingerprint);
    return body;
}

// A success counts as a reply only when its body is a JSON object. A 200 with an empty body
// becomes a retryable unexpected-reply error.
MeetingUploader::Reply MeetingUploader::interpret(const ServiceAnswer& answer) {
    switch (answer.kind) {
    case ServiceAnswer::Kind::transportFailed:
    case ServiceAnswer::Kind::noResponse:
        return MeetingUploadError::network(answer.detail);
    case ServiceAnswer::Kind::signedOut:
        return MeetingUploadError::signedOut();
    case ServiceAnswer::Kind::success:
        if (auto object = answer.jsonObject()) return *std::move(object);
        return unexpectedReplyError();
    case ServiceAnswer::Kind::failure:
        break;
    }
    // A 409 becomes an OffsetMismatch only when its body decodes with a "received" integer;
    // otherwise it is a server error. Such errors are retryable unless the status is 400, 404, 413
    // or 415, so a 413 with {"error":"too big"} gives the message "too big", not retryable.
    QString message = QStringLiteral("Tandemo answered %1").arg(answer.status);
    if (const auto object = answer.jsonObject()) {
        JsonMembers members(*object);
        const auto error = members.text(QLatin1String("error"));
        const auto received = members.integer(QLatin1String("received"));
        // A body that does not decode counts as no body at all.
        if (members.valid()) {
            if (answer.status == 409 && received) return OffsetMismatch{*received};
            if (error) message = *error;
        }
    }
    return MeetingUploadError::server(message, !isFinalStatus(answer.status));
}

} // namespace tandemo
