// The resumable meeting upload: open, chunks at offsets, complete, duplicates,
// refusals, and uploads that outlive a restart of the service.
#include "ServiceTestSupport.h"

#include "Fingerprint.h"
#include "fakes/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace tandemo::testing;

namespace {

// Random content gives each recording its own content fingerprint, so tests that want a duplicate
// must reuse the same bytes.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& byte : bytes) byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Each test gets its own service process. Members are initialised in declaration order, so service
// must stay declared before cookie, which signs in through it.
class UploadEndpointTest : public ::testing::Test {
protected:
    // Returns the new upload's id; if the opening is refused, the failed expectation is reported
    // and the id comes back empty.
    QString open(const QByteArray& bytes, const QString& title = "Weekly sync") {
        const auto reply = postJson(service, "/api/uploads", openBody(bytes, title), cookie);
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.json()["id"].toString();
    }
    // Returns the id of the meeting job the upload became, which is a different id from the
    // upload's own.
    QString complete(const QString& id, qint64 size) {
        const auto reply = postJson(service, "/api/uploads/" + id + "/complete", {{"size", size}}, cookie);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json()["id"].toString();
    }

    // A 300000-byte chunk size makes a 700000-byte recording take three chunks; the opening reply
    // reports this size back as chunkSize.
    ServiceProcess service{serviceOptions({"--chunk-size", "300000"})};
    QString cookie = service.signIn();
};

TEST_F(UploadEndpointTest, DeliversARecordingInChunksAndResynchronisesOnAWrongOffset) {
    const QByteArray recording = randomBytes(700000);
    const auto opened = postJson(service, "/api/uploads", openBody(recording), cookie);
    ASSERT_EQ(opened.status, 201);
    const QString id = opened.json()["id"].toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(opened.json()["chunkSize"].toInteger(), 300000);

    auto first = putChunk(service, cookie, id, 0, recording.first(300000));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json()["received"].toInteger(), 300000);

    // The client thinks it is further along: 409 tells it where to go on.
    const auto conflict = putChunk(service, cookie, id, 600000, recording.mid(600000));
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.json()["received"].toInteger(), 300000);
    EXPECT_EQ(conflict.json()["code"].toString(), "offset_mismatch");
    // Resending a chunk the service already has is a conflict too.
    EXPECT_EQ(putChunk(service, cookie, id, 0, recording.first(300000)).json()["received"].toInteger(), 300000);

    EXPECT_EQ(putChunk(service, cookie, id, 300000, recording.mid(300000, 300000)).json()["received"].toInteger(), 600000);
    EXPECT_EQ(putChunk(service, cookie, id, 600000, recording.mid(600000)).json()["received"].toInteger(), 700000);
    const QString job = complete(id, recording.size());
    EXPECT_FALSE(job.isEmpty());

    // The test-mode route returns the stored bytes, so the whole upload can be compared byte for
    // byte.
    EXPECT_EQ(service.request("GET", "/_test/uploads/" + id).body, recording);
    const auto home = service.request("GET", "/", {}, {}, cookie);
    EXPECT_TRUE(home.body.contains("href=\"/meetings/" + job.toUtf8() + "\">Weekly sync")) << home.body.toStdString();
    // The job is under way at once (these bytes are no audio, so it fails).
    const auto meeting = service.request("GET", "/meetings/" + job, {}, {}, cookie);
    // 700000 bytes divided by 1024 is 683.59, shown as 683.6 kB.
    EXPECT_TRUE(meeting.body.contains("683.6 kB"));
    // The job runs at the same time as the request, so the page may catch any one of the three
    // states.
    EXPECT_TRUE(meeting.body.contains("data-state=\"received\"") || meeting.body.contains("data-state=\"transcribing\"") ||
                meeting.body.contains("data-state=\"failed\""));
    // Completing again (a lost reply) names the same job.
    EXPECT_EQ(complete(id, recording.size()), job);
}

// A duplicate needs the same account and the same content; the title does not count. The reply is
// 200 and names the existing job instead of opening a new upload.
TEST_F(UploadEndpointTest, ACompletedRecordingWithTheSameFingerprintIsADuplicate) {
    const QByteArray recording = randomBytes(1000);
    const QString id = open(recording);
    putChunk(service, cookie, id, 0, recording);
    const QString job = complete(id, recording.size());

    const auto again = postJson(service, "/api/uploads", openBody(recording, "Same meeting, new title"), cookie);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["duplicate"].toBool(), true);
    EXPECT_EQ(again.json()["jobId"].toString(), job);
    EXPECT_FALSE(again.json().toObject().contains("id"));

    // Other accounts and other content are not duplicates.
    const QString other = service.signIn("other@example.org");
    EXPECT_EQ(postJson(service, "/api/uploads", openBody(recording), other).status, 201);
    EXPECT_EQ(postJson(service, "/api/uploads", openBody(randomBytes(1000)), cookie).status, 201);
}

TEST_F(UploadEndpointTest, TitlesOfManyEmojiAreAccepted) {
    // Each family emoji is four code points joined by three zero-width joiners, 25 bytes in UTF-8,
    // so 120 of them make a 3000-byte title.
    QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    EXPECT_EQ(postJson(service, "/api/uploads", openBody(randomBytes(10), family.repeated(120)), cookie).status, 201);
}

// Opening with no bytes declares size 0, and completing at once without sending any chunk still
// yields a job.
TEST_F(UploadEndpointTest, AnEmptyRecordingCompletesWithoutChunks) {
    const QString id = open({});
    EXPECT_FALSE(complete(id, 0).isEmpty());
}

TEST_F(UploadEndpointTest, RefusesBadOpenings) {
    // Each body is a valid opening changed in a single field, so each refusal can only come from
    // that field.
    QJsonObject tooBig = openBody(randomBytes(10));
    tooBig["size"] = 5.0e12;
    QJsonObject video = openBody(randomBytes(10));
    video["mimeType"] = "text/plain";
    QJsonObject noName = openBody(randomBytes(10));
    noName.remove("filename");
    QJsonObject fractional = openBody(randomBytes(10));
    fractional["size"] = 10.5;
    QJsonObject badDate = openBody(randomBytes(10));
    badDate["recordedAt"] = "yesterday";
    QJsonObject badFingerprint = openBody(randomBytes(10));
    badFingerprint["contentFingerprint"] = "ABC";
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray contentType;
        int status;
        const char* code;
    };
    auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
    const Case cases[] = {
        {"larger than allowed", json(tooBig), "application/json", 413, "too_large"},
        {"not audio", json(video), "application/json", 415, "unsupported_media_type"},
        {"no filename", json(noName), "application/json", 400, "invalid_request"},
        {"fractional size", json(fractional), "application/json", 400, "invalid_request"},
        {"unreadable date", json(badDate), "application/json", 400, "invalid_request"},
        {"malformed fingerprint", json(badFingerprint), "application/json", 400, "invalid_request"},
        {"not JSON", "filename=x", "application/json", 400, "invalid_request"},
        {"JSON of another type", json(openBody(randomBytes(10))), "text/plain", 415, "unsupported_media_type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = service.request("POST", "/api/uploads", c.body, c.contentType, cookie);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        EXPECT_EQ(reply.json()["code"].toString(), c.code);
        // The error must read as a sentence, not a bare code; a space in it is the check.
        EXPECT_TRUE(reply.json()["error"].toString().contains(u' ')) << "a sentence the application shows";
    }
}

TEST_F(UploadEndpointTest, RefusesBadChunksAndCompletions) {
    const QByteArray recording = randomBytes(2000);
    const QString id = open(recording);
    const QString stranger = service.signIn("stranger@example.org");
    struct Case {
        const char* name;
        ServiceProcess::Reply reply;
        int status;
        const char* code;
    };
    // Every request runs while the array is built, in the order listed, before any reply is
    // checked.
    const Case cases[] = {
        {"unknown upload", putChunk(service, cookie, "no-such-upload", 0, "x"), 404, "not_found"},
        {"another account's upload", putChunk(service, stranger, id, 0, recording), 404, "not_found"},
        {"no offset", service.request("PUT", "/api/uploads/" + id + "/chunk", "x", "application/octet-stream", cookie),
         400, "invalid_request"},
        {"negative offset", putChunk(service, cookie, id, -1, "x"), 400, "invalid_request"},
        {"wrong content type",
         service.request("PUT", "/api/uploads/" + id + "/chunk?offset=0", "x", "text/plain", cookie), 415,
         "unsupported_media_type"},
        {"past the declared size", putChunk(service, cookie, id, 0, recording + "more"), 413, "too_large"},
        {"complete before all bytes", postJson(service, "/api/uploads/" + id + "/complete", {{"size", 2000}}, cookie),
         409, "incomplete"},
        {"complete with another size", postJson(service, "/api/uploads/" + id + "/complete", {{"size", 1999}}, cookie),
         400, "size_mismatch"},
        {"complete an unknown upload", postJson(service, "/api/uploads/nope/complete", {{"size", 1}}, cookie), 404,
         "not_found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply.status, c.status) << c.reply.body.toStdString();
        EXPECT_EQ(c.reply.json()["code"].toString(), c.code);
        EXPECT_TRUE(c.reply.json()["error"].toString().contains(u' ')) << "a sentence the application shows";
    }
    // None of that moved the upload on; it still completes normally.
    EXPECT_EQ(putChunk(service, cookie, id, 0, recording).json()["received"].toInteger(), 2000);
    EXPECT_FALSE(complete(id, 2000).isEmpty());
    // Once the upload is complete, any further chunk is refused with its own code.
    EXPECT_EQ(putChunk(service, cookie, id, 2000, "x").json()["code"].toString(), "already_completed");
}

TEST_F(UploadEndpointTest, BytesThatDoNotMatchTheFingerprintAreRefused) {
    const QByteArray recording = randomBytes(4096);
    const QString id = open(recording);
    QByteArray corrupted = recording;
    // XOR with 0xff inverts all eight bits of one byte, so the stored bytes no longer match the
    // fingerprint declared at opening; completion compares the two.
    corrupted[100] = char(corrupted[100] ^ 0xff);
    putChunk(service, cookie, id, 0, corrupted);
    const auto reply = postJson(service, "/api/uploads/" + id + "/complete", {{"size", 4096}}, cookie);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["code"].toString(), "fingerprint_mismatch");
    // What the application shows the user, as it is.
    EXPECT_EQ(reply.json()["error"].toString(), "The recording arrived damaged");
    // Nothing became a meeting, so the right bytes are no duplicate.
    EXPECT_EQ(postJson(service, "/api/uploads", openBody(recording), cookie).status, 201);
}

TEST_F(UploadEndpointTest, AnUploadOpenedBeforeARestartCompletesAfterIt) {
    const QByteArray recording = randomBytes(500000);
    const QString id = open(recording);
    // 262144 bytes is less than the 300000-byte chunk size; a chunk may be shorter, and the count
    // kept across the restart is this number.
    ASSERT_EQ(putChunk(service, cookie, id, 0, recording.first(262144)).status, 200);

    service.restart();
    ASSERT_TRUE(service.isRunning());

    // The received count survived the restart, so resending from 0 gets a conflict carrying that
    // count.
    const auto resync = putChunk(service, cookie, id, 0, recording.first(262144));
    EXPECT_EQ(resync.status, 409);
    EXPECT_EQ(resync.json()["received"].toInteger(), 262144);
    EXPECT_EQ(putChunk(service, cookie, id, 262144, recording.mid(262144)).json()["received"].toInteger(), 500000);
    EXPECT_FALSE(complete(id, recording.size()).isEmpty());
    EXPECT_EQ(service.request("GET", "/_test/uploads/" + id).body, recording);
}

TEST_F(UploadEndpointTest, BytesOfAChunkCutShortCountAndTheUploadResumesAfterThem) {
    const QByteArray recording = randomBytes(300000);
    const QString id = open(recording);
    {
        // The connection breaks after 100,000 of the chunk's 300,000 bytes.
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(service.baseUrl().port()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        // A raw socket lets the request declare 300000 bytes in Content-Length but send only
        // 100000 before closing.
        socket.write("PUT /api/uploads/" + id.toLatin1() + "/chunk?offset=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Cookie: session=" + cookie.toLatin1() + "\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Length: 300000\r\n\r\n");
        socket.write(recording.first(100000));
        while (socket.bytesToWrite() > 0) ASSERT_TRUE(socket.waitForBytesWritten(5000));
        socket.disconnectFromHost();
    }
    // The service tells the client where to go on (once it noticed the break):
    // an offset it cannot be at answers 409 with "received".
    qint64 received = 0;
    for (int attempt = 0; attempt < 100 && received != 100000; ++attempt) {
        // Offset 300000 cannot match a partial upload, and the empty body sends nothing, so the
        // 409 reply only reports the count. The loop polls for up to about two seconds while the
        // service notices the break.
        received = putChunk(service, cookie, id, recording.size(), {}).json()["received"].toInteger();
        if (received != 100000) std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the other process
    }
    ASSERT_EQ(received, 100000);
    EXPECT_EQ(putChunk(service, cookie, id, 100000, recording.mid(100000)).json()["received"].toInteger(), 300000);
    EXPECT_FALSE(complete(id, recording.size()).isEmpty());
    EXPECT_EQ(service.request("GET", "/_test/uploads/" + id).body, recording);
}

// The digest of "abc" is fixed. Sizes of 16 << 20 (16777216 bytes) and one byte more must give the
// same fingerprint as the test helper's contentFingerprint.
TEST(FingerprintTest, MatchesTheClientsAlgorithmAtItsBoundaries) {
    QTemporaryDir folder;
    const QString path = folder.filePath("file");
    writeFile(path, "abc");
    EXPECT_EQ(tandemo::service::fileFingerprint(path.toStdString()),
              "a84a75320605968195aeeedefbc2415ce8313c7bc0d91096735412d383c045ea");
    for (const qsizetype size : {qsizetype(16 << 20), qsizetype(16 << 20) + 1}) {
        const QByteArray bytes = randomBytes(size);
        writeFile(path, bytes);
        EXPECT_EQ(tandemo::service::fileFingerprint(path.toStdString()), contentFingerprint(bytes).toStdString()) << size;
    }
    writeFile(path, {});
    // An empty file has no fingerprint at all, not the digest of zero bytes.
    EXPECT_EQ(tandemo::service::fileFingerprint(path.toStdString()), std::nullopt);
}

} // namespace
