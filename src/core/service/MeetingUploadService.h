#pragma once

#include "core/service/PendingMeeting.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <variant>

namespace tandemo {

// Why one delivery attempt of a meeting failed, as the delivery tells them apart.
struct MeetingUploadError {
    enum class Kind { server, network, signedOut };

    Kind kind = Kind::network;
    // server: the service's own text or ours; whether a later attempt may succeed.
    QString message;
    bool retryable = false;
    // network: what failed, in words.
    QString detail;

    static MeetingUploadError server(QString message, bool retryable);
    static MeetingUploadError network(QString detail);
    static MeetingUploadError signedOut();

    // For the log: server(message: "…", retryable: true), network(detail: "…"), signedOut.
    QString describe() const;

    bool operator==(const MeetingUploadError&) const = default;
};

// The service answered 409 with the byte offset it expects next: resynchronised
// inside the chunk loop a few times, an outcome of its own beyond that.
struct OffsetMismatch {
    qint64 offset = 0;

    // What the user may read about it (there is no fixed text for this case).
    QString description() const;

    bool operator==(const OffsetMismatch&) const = default;
};

// The service has the recording; `jobId` is its identifier there.
struct UploadedMeeting {
    QString jobId;

    bool operator==(const UploadedMeeting&) const = default;
};

using MeetingUploadOutcome = std::variant<UploadedMeeting, MeetingUploadError, OffsetMismatch>;

// Delivers one pending meeting's recording to the service. The meeting delivery
// depends on this interface; its tests script the outcomes.
class MeetingUploadService {
public:
    // Receives fractions from 0 to 1 of the bytes the service holds, in order, as
    // separate work posted to the main thread and not waited for, so a report may
    // arrive after the outcome. Not called before the first chunk reply, and just
    // once with 1.0 for a recording the service already had.
    using Progress = std::function<void(double)>;

    virtual ~MeetingUploadService() = default;

    // One delivery attempt: opens an upload, sends the recording, completes it.
    // Nothing carries over to the next attempt. `cookie` is the session cookie's value.
    virtual QCoro::Task<MeetingUploadOutcome> upload(QString cookie, PendingMeeting meeting, Progress progress) = 0;
};

} // namespace tandemo
