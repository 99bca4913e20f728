// The meeting uploader against the real service on loopback.
#include "ServiceClientSupport.h"

#include "core/foundation/Config.h"
#include "core/service/MeetingUploader.h"
#include "fakes/FakePaths.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"

#include <QCoroTask>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using namespace tandemo::testing;
using namespace std::chrono_literals;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

namespace {

// The status is always sent, and "body" only when one is given. The Undefined default tells "no
// body" apart from a JSON null body.
QJsonObject reply(int status, const QJsonValue& body = QJsonValue::Undefined) {
    QJsonObject answer{{"status", status}};
    if (!body.isUndefined()) answer.insert("body", body);
    return answer;
}

// Collects the offset query value of each chunk request in the order received, as text, and skips
// the open and complete requests.
QStringList offsetsOf(const QJsonArray& requests) {
    QStringList offsets;
    for (const auto& value : requests) {
        const QJsonObject request = value.toObject();
        if (request["path"].toString().endsWith("/chunk")) offsets << request["query"]["offset"].toString();
    }
    return offsets;
}

class UploadClient : public ServiceClientTest {
protected:
    struct Run {
        MeetingUploadOutcome outcome;
        std::vector<double> progress;
    };

    // A pending meeting whose recording holds `bytes`.
    PendingMeeting pending(const QByteArray& bytes) {
        // The ':' and '/' in the title and the 400 ms in the time are there to show how the
        // uploader rewrites them: the filename begins "Q3. plan-review — " and recordedAt drops
        // the milliseconds.
        PendingMeeting meeting{QUuid::createUuid(), "Q3: plan/review",
                               QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 400), QTimeZone::utc()), 754.9,
                               std::nullopt};
        meeting.save(paths);
        writeFile(meeting.audioFile(paths), bytes);
        return meeting;
    }

    // Each call builds a fresh uploader on the fixture's network, preferences, paths and clock.
    // waitFor runs the upload to its outcome, but progress is queued, so the callback runs only
    // once runDue delivers it.
    Run upload(const PendingMeeting& meeting, QString session = cookie, Duration limit = MeetingUploader::defaultTimeLimit) {
        MeetingUploader uploader(network, preferences, appInfo, paths, clock, limit);
        Run run;
        run.outcome = QCoro::waitFor(uploader.upload(session, meeting, [&run](double f) { run.progress.push_back(f); }));
        EXPECT_TRUE(run.progress.empty()) << "progress is posted to the main thread, never reported from inside";
        clock.runDue();
        return run;
    }

    fakes::FakePaths paths;
    fakes::VirtualClock clock;
};

TEST_F(UploadClient, DeliversInChunksNoSmallerThanTheFloor) {
    // 600000 bytes with a 262144-byte floor gives chunks at 0, 262144 and 524288. The last one is
    // 600000 - 524288 = 75712 bytes. Progress is 262144/600000 ≈ 0.437, then 524288/600000 ≈
    // 0.874, then 1.0.
    const QByteArray recording = randomBytes(600'000);
    const PendingMeeting meeting = pending(recording);
    const Run run = upload(meeting);

    ASSERT_TRUE(std::holds_alternative<UploadedMeeting>(run.outcome));
    EXPECT_THAT(run.progress, ElementsAre(DoubleNear(0.437, 0.001), DoubleNear(0.874, 0.001), 1.0));

    const QJsonArray sent = requests();
    // One open, three chunks and one complete.
    ASSERT_EQ(sent.size(), 5);
    const QJsonObject open = sent[0].toObject();
    EXPECT_EQ(open["method"], "POST");
    EXPECT_EQ(open["path"], "/api/uploads");
    EXPECT_EQ(open["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(open["json"].toObject(), MeetingUploader::openBody(meeting, 600'000, MeetingUploader::fingerprint(recording)));
    EXPECT_TRUE(open["json"]["filename"].toString().startsWith("Q3. plan-review — "));
    EXPECT_EQ(open["json"]["recordedAt"], "2025-03-14T09:26:53Z");

    // "/api/uploads/<id>/chunk" split on '/' gives "", "api", "uploads", and then the id at index
    // 3.
    const QString uploadId = sent[1].toObject()["path"].toString().section('/', 3, 3);
    EXPECT_EQ(offsetsOf(sent), (QStringList{"0", "262144", "524288"}));
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject chunk = sent[i].toObject();
        EXPECT_EQ(chunk["method"], "PUT");
        EXPECT_EQ(chunk["path"], "/api/uploads/" + uploadId + "/chunk");
        EXPECT_EQ(chunk["headers"]["Content-Type"], "application/octet-stream");
        EXPECT_EQ(chunk["bodySize"].toInteger(), i < 3 ? 262'144 : 75'712);
    }
    const QJsonObject complete = sent[4].toObject();
    EXPECT_EQ(complete["path"], "/api/uploads/" + uploadId + "/complete");
    EXPECT_EQ(complete["json"].toObject(), (QJsonObject{{"size", 600'000}}));
    for (const auto& value : sent) {
        const QJsonObject request = value.toObject();
        EXPECT_EQ(request["headers"]["Cookie"], "session=" + cookie);
        EXPECT_EQ(request["headers"]["User-Agent"], "TandemoMac/1.4.2");
    }
    // The service's stored copy of the upload equals the recording byte for byte.
    EXPECT_EQ(service->request("GET", "/_test/uploads/" + uploadId).body, recording);
    EXPECT_FALSE(std::get<UploadedMeeting>(run.outcome).jobId.isEmpty());
    EXPECT_EQ(readFile(meeting.audioFile(paths)), recording) << "delivery, not the uploader, removes the meeting";
}

TEST_F(UploadClient, ARecordingTheServiceHasIsNotSentAgain) {
    const QByteArray recording = randomBytes(300'000);
    const Run first = upload(pending(recording));
    ASSERT_TRUE(std::holds_alternative<UploadedMeeting>(first.outcome));
    // The record is cleared so that the count below covers only the second delivery.
    service->control("DELETE", "/_test/requests");

    // The same bytes give the same fingerprint, so the open reports a duplicate and no chunks
    // follow; the only progress reported is 1.0.
    const Run again = upload(pending(recording));
    EXPECT_EQ(again.outcome, first.outcome) << "the job of the first delivery";
    EXPECT_THAT(again.progress, ElementsAre(1.0));
    EXPECT_EQ(requests().size(), 1) << "only the open";

    // An audio-only duplicate must be uploaded again, and then needs an id.
    script("POST", "/api/uploads", {reply(200, QJsonObject{{"duplicate", true}, {"jobId", "j"}, {"audioOnly", true}})});
    // A duplicate marked audioOnly and sent with no upload id leaves nothing to upload to, so it
    // maps to the retryable unexpected-reply error.
    EXPECT_EQ(upload(pending(recording)).outcome,
              MeetingUploadOutcome(MeetingUploadError::server("Unexpected reply from Tandemo", true)));
}

TEST_F(UploadClient, AnEmptyRecordingOpensAndCompletesWithoutChunks) {
    // An empty recording sends no fingerprint and size 0, and reports no progress because no chunk
    // is sent.
    const Run run = upload(pending({}));
    ASSERT_TRUE(std::holds_alternative<UploadedMeeting>(run.outcome)) << std::get<MeetingUploadError>(run.outcome).describe().toStdString();
    EXPECT_TRUE(run.progress.empty());
    const QJsonArray sent = requests();
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject open = sent[0].toObject()["json"].toObject();
    EXPECT_FALSE(open.contains("contentFingerprint"));
    EXPECT_EQ(open["size"].toInteger(), 0);
    EXPECT_EQ(sent[1].toObject()["json"].toObject(), (QJsonObject{{"size", 0}}));
}

TEST_F(UploadClient, FollowsTheServerWhenItReportsWhereToGoOn) {
    // Scripted from the open on: no chunk-size hint (8 MiB), a chunk reply
    // without "received", one that stays behind, a conflict, no job id at the end.
    const qint64 size = 8'388'608 + 5'000;
    script("POST", "/api/uploads", {reply(201, QJsonObject{{"id", "up-1"}})});
    script("PUT", "/api/uploads/*/chunk",
           {reply(200, QJsonObject{}), reply(200, QJsonObject{{"received", 8'388'000}}),
            reply(409, QJsonObject{{"error", "offset_mismatch"}, {"received", 1000}}),
            reply(200, QJsonObject{{"received", size}})});
    script("POST", "/api/uploads/*/complete", {reply(200, QJsonObject{})});

    const Run run = upload(pending(randomBytes(size)));
    EXPECT_EQ(run.outcome, MeetingUploadOutcome(UploadedMeeting{"up-1"})) << "the upload id stands in for a missing job id";
    EXPECT_EQ(offsetsOf(requests()), (QStringList{"0", "8388608", "8388000", "1000"}));
    EXPECT_THAT(run.progress, ElementsAre(DoubleNear(0.9994, 0.0001), DoubleNear(0.9993, 0.0001),
                                          DoubleNear(0.0001, 0.0001), 1.0))
        << "progress may go backwards";
}

TEST_F(UploadClient, FiveResynchronisationsPerAttemptThenTheConflictIsTheOutcome) {
    // A chunk-size hint of 300000 is above the floor and is used.
    script("POST", "/api/uploads", {reply(201, QJsonObject{{"id", "up-2"}, {"chunkSize", 300'000}})});
    QJsonArray conflicts;
    for (int i = 1; i <= 6; ++i) conflicts.append(reply(409, QJsonObject{{"received", i * 10}}));
    script("PUT", "/api/uploads/*/chunk", {reply(200, QJsonObject{{"received", 300'000}})});
    // Answers from the second script call follow the first one's. The chunk at 0 succeeds, and
    // then six conflicts name 10, 20 ... 60. The first five are followed as new offsets; the sixth
    // becomes the outcome. Progress is reported once for the success and once for each of the five
    // followed conflicts, six in all.
    script("PUT", "/api/uploads/*/chunk", conflicts);

    const Run run = upload(pending(randomBytes(400'000)));
    EXPECT_EQ(run.outcome, MeetingUploadOutcome(OffsetMismatch{60}));
    EXPECT_EQ(offsetsOf(requests()), (QStringList{"0", "300000", "10", "20", "30", "40", "50"}))
        << "successful chunks do not reset the count; nothing is completed";
    EXPECT_EQ(run.progress.size(), 6u);
}

TEST_F(UploadClient, AConflictOutsideTheChunkLoopIsTheOutcomeAtOnce) {
    // Here the open, and below the complete, answer 409, and the received value becomes the
    // outcome without any resend.
    script("POST", "/api/uploads", {reply(409, QJsonObject{{"received", 0}})});
    EXPECT_EQ(upload(pending(randomBytes(1000))).outcome, MeetingUploadOutcome(OffsetMismatch{0}));

    script("POST", "/api/uploads/*/complete", {reply(409, QJsonObject{{"received", 7}})});
    EXPECT_EQ(upload(pending(randomBytes(1000))).outcome, MeetingUploadOutcome(OffsetMismatch{7}));
}

TEST_F(UploadClient, FailuresAtEveryStepMapToErrorsAndLeaveTheMeetingIntact) {
    const auto unexpected = MeetingUploadError::server("Unexpected reply from Tandemo", true);
    struct Row {
        const char* what;
        const char* method;
        const char* path;
        QJsonObject answer;
        MeetingUploadOutcome expected;
    };
    // Reading the rows: the text in "error" becomes the message, and without it the message is
    // "Tandemo answered <status>". 401 means signed out. A 409, or a 5xx such as 500 or 503, is
    // retryable; the other 4xx statuses listed are not. Bodies that are not JSON, a missing or
    // ".." id, a chunkSize given as text, a received value outside 0..300000, and a numeric id all
    // map to the unexpected reply.
    const Row rows[] = {
        {"open refused for good", "POST", "/api/uploads", reply(415, QJsonObject{{"error", "Not audio"}}),
         MeetingUploadError::server("Not audio", false)},
        {"open: 500 with HTML", "POST", "/api/uploads", reply(500, "<html>oops</html>"),
         MeetingUploadError::server("Tandemo answered 500", true)},
        {"open: a reply that is not JSON", "POST", "/api/uploads", reply(201, "created"), unexpected},
        {"open: no id", "POST", "/api/uploads", reply(201, QJsonObject{{"chunkSize", 300000}}), unexpected},
        {"open: an id naming another endpoint", "POST", "/api/uploads", reply(201, QJsonObject{{"id", ".."}}), unexpected},
        {"open: chunkSize as text", "POST", "/api/uploads", reply(201, QJsonObject{{"id", "u"}, {"chunkSize", "1"}}),
         unexpected},
        {"open: 401", "POST", "/api/uploads", reply(401), MeetingUploadError::signedOut()},
        {"chunk: 404 with a text", "PUT", "/api/uploads/*/chunk", reply(404, QJsonObject{{"error", "No such upload"}}),
         MeetingUploadError::server("No such upload", false)},
        {"chunk: 409 without received", "PUT", "/api/uploads/*/chunk", reply(409, QJsonObject{{"error", "busy"}}),
         MeetingUploadError::server("busy", true)},
        {"chunk: 409 bare", "PUT", "/api/uploads/*/chunk", reply(409), MeetingUploadError::server("Tandemo answered 409", true)},
        {"chunk: received before the file", "PUT", "/api/uploads/*/chunk", reply(200, QJsonObject{{"received", -1}}),
         unexpected},
        {"chunk: received past the file", "PUT", "/api/uploads/*/chunk", reply(200, QJsonObject{{"received", 1'000'000}}),
         unexpected},
        {"chunk: 413", "PUT", "/api/uploads/*/chunk", reply(413), MeetingUploadError::server("Tandemo answered 413", false)},
        {"chunk: 401", "PUT", "/api/uploads/*/chunk", reply(401), MeetingUploadError::signedOut()},
        {"complete: 400", "POST", "/api/uploads/*/complete", reply(400, QJsonObject{{"error", "size_mismatch"}}),
         MeetingUploadError::server("size_mismatch", false)},
        {"complete: 503", "POST", "/api/uploads/*/complete", reply(503), MeetingUploadError::server("Tandemo answered 503", true)},
        {"complete: id as a number", "POST", "/api/uploads/*/complete", reply(200, QJsonObject{{"id", 5}}), unexpected},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray recording = randomBytes(300'000);
        const PendingMeeting meeting = pending(recording);
        // meeting.json is read before the upload, so the row can check that a failure rewrites
        // neither it nor the audio.
        const QByteArray record = readFile(meeting.folder(paths) + "/meeting.json");
        script(row.method, row.path, {row.answer});
        EXPECT_EQ(upload(meeting).outcome, row.expected);
        EXPECT_EQ(readFile(meeting.audioFile(paths)), recording);
        EXPECT_EQ(readFile(meeting.folder(paths) + "/meeting.json"), record);
        // The reset clears this row's script, so it cannot answer in a later row.
        service->control("POST", "/_test/reset");
    }
}

TEST_F(UploadClient, TheServicesOwnRefusalAndAForgedSession) {
    // Here the real service, not a script, refuses the forged session, and that refusal maps to
    // signed out.
    EXPECT_EQ(upload(pending(randomBytes(1000)), "forged").outcome, MeetingUploadOutcome(MeetingUploadError::signedOut()));
}

TEST_F(UploadClient, TransportFailuresAreNetworkErrors) {
    const PendingMeeting meeting = pending(randomBytes(300'000));

    script("PUT", "/api/uploads/*/chunk", {QJsonObject{{"drop", true}}, QJsonObject{{"drop", true}}});
    const Run dropped = upload(meeting);
    ASSERT_TRUE(std::holds_alternative<MeetingUploadError>(dropped.outcome));
    EXPECT_EQ(std::get<MeetingUploadError>(dropped.outcome).kind, MeetingUploadError::Kind::network);
    // A dropped connection still carries a detail text for the user.
    EXPECT_FALSE(std::get<MeetingUploadError>(dropped.outcome).detail.isEmpty());

    service->control("POST", "/_test/reset");
    // The 1500 ms delay outlasts the 300 ms limit passed below, so the complete request times out.
    // The same meeting is reused because failed uploads leave its files unchanged.
    script("POST", "/api/uploads/*/complete", {QJsonObject{{"delayMs", 1500}}});
    EXPECT_EQ(upload(meeting, cookie, 300ms).outcome,
              MeetingUploadOutcome(MeetingUploadError::network("Socket operation timed out")));

    // The test expects nothing to listen on this port, so the connection is refused.
    preferences.setValue(PreferenceKey::baseURL, QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(upload(meeting).outcome, MeetingUploadOutcome(MeetingUploadError::network("Connection refused")));
}

TEST_F(UploadClient, AMissingRecordingSendsNothing) {
    PendingMeeting meeting = pending(randomBytes(10));
    // Only the audio is removed; the saved meeting record stays. The result is a non-retryable
    // error raised before any request, as the empty request record shows.
    QFile::remove(meeting.audioFile(paths));
    EXPECT_EQ(upload(meeting).outcome,
              MeetingUploadOutcome(MeetingUploadError::server("Couldn't read the recording", false)));
    EXPECT_TRUE(requests().isEmpty());
}

} // namespace
