#pragma once

#include "core/service/MeetingUploadService.h"
#include "platform/Clock.h"

#include <QByteArrayView>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace tandemo {

class AppInfo;
class BulkTransport;
class Paths;
class Preferences;
struct ServiceAnswer;

// The resumable upload of a meeting's "meeting.m4a":
//   POST api/uploads                      {filename, mimeType, size, recordedAt, client, contentFingerprint}
//   PUT  api/uploads/<id>/chunk?offset=n  the bytes from n, "application/octet-stream"
//   POST api/uploads/<id>/complete        {"size": n}
// The recording is memory-mapped and every chunk is a slice of the mapping; the
// chunks go out through a BulkTransport, the other requests through Qt Network.
class MeetingUploader final : public MeetingUploadService {
public:
    // A request that stalls this long ends as a network failure.
    static constexpr Duration defaultTimeLimit = std::chrono::seconds(60);
    static constexpr qint64 defaultChunkSize = 8 * 1024 * 1024;
    static constexpr qint64 minimumChunkSize = 256 * 1024;
    // Offset conflicts followed per attempt; one more is the attempt's outcome.
    static constexpr int maximumResyncs = 5;
    // Files larger than this are fingerprinted by their head and tail.
    static constexpr qint64 wholeFingerprintLimit = 16 * 1024 * 1024;
    static constexpr qint64 fingerprintSliceSize = 8 * 1024 * 1024;

    MeetingUploader(QNetworkAccessManager& network, const Preferences& preferences, const AppInfo& appInfo,
                    const Paths& paths, Scheduler& scheduler, Duration timeLimit = defaultTimeLimit);

    QCoro::Task<MeetingUploadOutcome> upload(QString cookie, PendingMeeting meeting, Progress progress) override;

    // SHA-256 over "tandemo-fp-v1:", the size as a little-endian 64-bit integer,
    // and the bytes (whole up to 16 MiB, else the first and last 8 MiB), as 64
    // lower-case hexadecimal characters. Nothing for no bytes.
    static std::optional<QString> fingerprint(QByteArrayView bytes);
    // The service's hint, raised to at least 256 KiB; 8 MiB without one.
    static qint64 chunkSize(std::optional<qint64> hint);
    // The body that opens an upload of `size` bytes.
    static QJsonObject openBody(const PendingMeeting& meeting, qint64 size, const std::optional<QString>& fingerprint,
                                const QLocale& locale = QLocale::system(),
                                const QTimeZone& zone = QTimeZone::systemTimeZone());

    // One answer of the upload endpoints: the reply object, or why it failed.
    using Reply = std::variant<QJsonObject, MeetingUploadError, OffsetMismatch>;
    static Reply interpret(const ServiceAnswer& answer);

private:
    QNetworkAccessManager& m_network;
    const Preferences& m_preferences;
    const AppInfo& m_appInfo;
    const Paths& m_paths;
    Scheduler& m_scheduler;
    Duration m_timeLimit;
    std::shared_ptr<BulkTransport> m_bulk;
};

} // namespace tandemo
