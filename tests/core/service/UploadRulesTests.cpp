// The parts of the dictation and upload clients that need no service: how
// answers map to outcomes, the texts, the fingerprint, the chunk size and the
// body that opens an upload.
#include "core/service/DictationAPI.h"
#include "core/service/MeetingUploader.h"
#include "core/service/ServiceRequest.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tandemo;

namespace {

// Builds an HTTP-style answer the way the rows below need it: 401 is checked first and becomes
// signedOut, any status from 200 to 299 (so 201 and 204 too) is success, and every other status,
// 302 included, is failure. Transport failures and missing responses are not built here; their
// rows construct the answer directly with status 0.
ServiceAnswer answer(int status, QByteArray body) {
    ServiceAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.kind = status == 401                    ? ServiceAnswer::Kind::signedOut
             : status >= 200 && status <= 299 ? ServiceAnswer::Kind::success
                                              : ServiceAnswer::Kind::failure;
    return a;
}

// Runs every answer through DictationAPI::interpret. A 2xx becomes a DictationResult only when id,
// text, an integral words count and durationSeconds are all present and well typed; otherwise it
// becomes the one invalid_response error. A non-2xx takes its code from a string "error" field,
// compared case for case, or falls back to http_<status>.
TEST(DictationAnswers, MapToResultsAndErrorsInOrder) {
    const QByteArray hello = R"({"id":"d1","text":"Hello.","words":1,"durationSeconds":1.25})";
    struct Row {
        const char* what;
        ServiceAnswer answer;
        DictationOutcome expected;
    };
    // Every malformed 2xx maps to this same retryable error, so the rows share one value instead
    // of spelling it out each time.
    const auto unexpected = DictationError::server("invalid_response", "Unexpected reply from Tandemo", true);
    // Retryable flags as the rows fix them: 502, 503, 429 busy and transcription_failed are true;
    // other 400 and 422 codes and the 302 are false. An "error" that is not a string, such as 7,
    // drops the message too and yields http_400.
    const Row rows[] = {
        {"a transcription", answer(200, hello), DictationResult{"d1", "Hello.", 1, 1.25}},
        {"any 2xx", answer(201, R"({"id":"d2","text":" ","words":0,"durationSeconds":3})"),
         DictationResult{"d2", " ", 0, 3.0}},
        {"words missing", answer(200, R"({"id":"d1","text":"Hello.","durationSeconds":1.25})"), unexpected},
        {"words fractional", answer(200, R"({"id":"d1","text":"x","words":1.5,"durationSeconds":1})"), unexpected},
        {"text null", answer(200, R"({"id":"d1","text":null,"words":1,"durationSeconds":1})"), unexpected},
        {"not JSON", answer(200, "<html>"), unexpected},
        {"empty body", answer(204, ""), unexpected},
        {"503 empty", answer(503, ""), DictationError::server("http_503", "", true)},
        {"429 busy", answer(429, R"({"error":"busy"})"), DictationError::server("busy", "", true)},
        {"400 too_long", answer(400, R"({"error":"too_long","message":"Over ten minutes"})"),
         DictationError::server("too_long", "Over ten minutes", false)},
        {"422 other code", answer(422, R"({"error":"weird","message":"Try a shorter take"})"),
         DictationError::server("weird", "Try a shorter take", false)},
        {"codes compare exactly", answer(400, R"({"error":"Busy"})"), DictationError::server("Busy", "", false)},
        {"transcription_failed", answer(422, R"({"error":"transcription_failed"})"),
         DictationError::server("transcription_failed", "", true)},
        {"error of the wrong type drops the body", answer(400, R"({"error":7,"message":"m"})"),
         DictationError::server("http_400", "", false)},
        {"HTML error page", answer(502, "<h1>Bad gateway</h1>"), DictationError::server("http_502", "", true)},
        {"redirects are not followed", answer(302, ""), DictationError::server("http_302", "", false)},
        {"401 with a body", answer(401, R"({"error":"signed_out"})"), DictationError::signedOut()},
        {"transport", ServiceAnswer{ServiceAnswer::Kind::transportFailed, "Connection refused", 0, {}},
         DictationError::network("Connection refused")},
        {"no response", ServiceAnswer{ServiceAnswer::Kind::noResponse, "No response", 0, {}},
         DictationError::network("No response")},
    };
    // SCOPED_TRACE attaches the row's label, so a failing EXPECT_EQ names the case instead of only
    // printing two outcomes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DictationAPI::interpret(row.answer), row.expected);
    }
}

// userMessage ignores the server's message for the known codes and shows it only for an unknown
// code such as "weird". The lookup is exact: "No_Speech" falls to the generic text. For every
// server row here, keepsTake equals the retryable flag passed in; network and signed-out errors
// keep the take.
TEST(DictationErrorTexts, PillTextAndWhetherTheTakeIsKept) {
    struct Row {
        DictationError error;
        const char* text;
        bool keepsTake;
    };
    const Row rows[] = {
        {DictationError::server("no_speech", "ignored", false), "Didn't catch any speech", false},
        {DictationError::server("quota_exceeded", "ignored", false), "Out of transcription minutes", false},
        {DictationError::server("too_long", "Over ten minutes", false), "That take is too long", false},
        {DictationError::server("dictation_unavailable", "", true), "Dictation is unavailable right now", true},
        {DictationError::server("weird", "Try a shorter take", false), "Try a shorter take", false},
        {DictationError::server("http_503", "", true), "Couldn't transcribe that", true},
        {DictationError::server("No_Speech", "", false), "Couldn't transcribe that", false},
        {DictationError::network("Socket operation timed out"), "No connection — take saved, retry from the menu", true},
        {DictationError::signedOut(), "Sign in to Tandemo to dictate", true},
    };
    // The rows carry no label, so the expected pill text itself serves as the trace name.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.userMessage(), QString::fromUtf8(row.text));
        EXPECT_EQ(row.error.keepsTake(), row.keepsTake);
    }
}

// MeetingUploader::interpret returns a 2xx JSON object unchanged, extra fields included; an array
// or empty body is the unexpected-reply error. A 409 with an integer "received" becomes an
// OffsetMismatch at that byte. A string "received" gives the generic "Tandemo answered 409", and
// its "error" text is not used. Retryable: 409, 422 and 500; not retryable: 400, 404, 413 and 415.
TEST(UploadAnswers, MapToRepliesErrorsAndOffsetConflicts) {
    struct Row {
        const char* what;
        ServiceAnswer answer;
        MeetingUploader::Reply expected;
    };
    // Shared by the two malformed-2xx rows, both of which map to this retryable error.
    const auto unexpected = MeetingUploadError::server("Unexpected reply from Tandemo", true);
    const Row rows[] = {
        {"a reply object", answer(200, R"({"received":5,"extra":[1]})"),
         QJsonDocument::fromJson(R"({"received":5,"extra":[1]})").object()},
        {"2xx not an object", answer(200, "[]"), unexpected},
        {"2xx empty", answer(200, ""), unexpected},
        {"409 with received", answer(409, R"({"received":1000})"), OffsetMismatch{1000}},
        {"409 without received", answer(409, R"({"error":"conflict"})"), MeetingUploadError::server("conflict", true)},
        {"409 bare", answer(409, ""), MeetingUploadError::server("Tandemo answered 409", true)},
        {"409 received as text", answer(409, R"({"received":"1000","error":"e"})"),
         MeetingUploadError::server("Tandemo answered 409", true)},
        {"404 with error", answer(404, R"({"error":"No such upload"})"), MeetingUploadError::server("No such upload", false)},
        {"400", answer(400, ""), MeetingUploadError::server("Tandemo answered 400", false)},
        {"413", answer(413, ""), MeetingUploadError::server("Tandemo answered 413", false)},
        {"415", answer(415, R"({"error":"Not audio"})"), MeetingUploadError::server("Not audio", false)},
        {"422", answer(422, ""), MeetingUploadError::server("Tandemo answered 422", true)},
        {"500 HTML", answer(500, "<html>oops</html>"), MeetingUploadError::server("Tandemo answered 500", true)},
        {"401", answer(401, ""), MeetingUploadError::signedOut()},
        {"transport", ServiceAnswer{ServiceAnswer::Kind::transportFailed, "Connection refused", 0, {}},
         MeetingUploadError::network("Connection refused")},
        {"no response", ServiceAnswer{ServiceAnswer::Kind::noResponse, "No response", 0, {}},
         MeetingUploadError::network("No response")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MeetingUploader::interpret(row.answer), row.expected);
    }
}

// describe() spells out the kind and its fields in a fixed text form, and signedOut carries no
// fields.
TEST(UploadErrorDescriptions, NameKindMessageAndRetryability) {
    EXPECT_EQ(MeetingUploadError::server("Not audio", false).describe(), R"(server(message: "Not audio", retryable: false))");
    EXPECT_EQ(MeetingUploadError::network("Connection refused").describe(), R"(network(detail: "Connection refused"))");
    EXPECT_EQ(MeetingUploadError::signedOut().describe(), "signedOut");
}

// The fingerprint is a lowercase hex SHA-256 over a "tandemo-fp-v1:" prefix, the byte count as 8
// bytes little-endian, then the data. For example, 16 MiB = 0x01000000 gives the bytes 00 00 00 01
// 00 00 00 00. An empty view yields nullopt rather than a hash.
TEST(Fingerprint, KnownValueAndTheSixteenMebibyteBoundary) {
    EXPECT_EQ(MeetingUploader::fingerprint("abc"), "a84a75320605968195aeeedefbc2415ce8313c7bc0d91096735412d383c045ea");
    EXPECT_EQ(MeetingUploader::fingerprint(QByteArrayView()), std::nullopt);

    constexpr qint64 mib = 1024 * 1024;
    QByteArray bytes(16 * mib + 1, '\0');
    char* fill = bytes.data();
    // A deterministic, non-constant fill, truncated to char, so changing a single byte later
    // changes what that byte contributes to the hash.
    for (qint64 i = 0; i < bytes.size(); ++i) fill[i] = static_cast<char>((i * 131) >> 8);
    // Recomputes the expected value independently: the prefix, the count bytes given by the
    // caller, then each part in order.
    auto reference = [](QByteArrayView count, std::initializer_list<QByteArrayView> parts) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArrayView("tandemo-fp-v1:"));
        hash.addData(count);
        for (QByteArrayView part : parts) hash.addData(part);
        return QString::fromLatin1(hash.result().toHex());
    };
    // Exactly 16 MiB, the largest size that is still hashed in one piece.
    const QByteArrayView whole(bytes.constData(), 16 * mib);
    EXPECT_EQ(MeetingUploader::fingerprint(whole), reference(QByteArray::fromHex("0000000100000000"), {whole}))
        << "exactly 16 MiB is hashed whole";

    const QByteArrayView oneMore(bytes);
    // With 16,777,217 bytes, the first 8 MiB covers indexes 0 to 8,388,607 and the last 8 MiB
    // covers 8,388,609 to 16,777,216. The count 0x01000001 is written little-endian as 01 00 00 01
    // 00 00 00 00.
    const QString headAndTail =
        reference(QByteArray::fromHex("0100000100000000"), {oneMore.first(8 * mib), oneMore.last(8 * mib)});
    EXPECT_EQ(MeetingUploader::fingerprint(oneMore), headAndTail) << "one byte more: head and tail";
    // Head and tail of 16 MiB + 1 leave out exactly the byte in the middle.
    bytes[8 * mib] = static_cast<char>(bytes[8 * mib] ^ 0xff);
    EXPECT_EQ(MeetingUploader::fingerprint(bytes), headAndTail) << "the middle is not read";
    // Index 8*mib - 1 = 8,388,607 is the final byte of the head, so flipping it must change the
    // fingerprint.
    bytes[8 * mib - 1] = static_cast<char>(bytes[8 * mib - 1] ^ 0xff);
    EXPECT_NE(MeetingUploader::fingerprint(bytes), headAndTail) << "the head's last byte is";
}

// With no server value the chunk is 8,388,608 bytes (8 MiB). A server value below the floor of
// 262,144 (256 KiB), negatives included, is raised to the floor. Any value at or above the floor
// is used as it is, up to the qint64 maximum.
TEST(ChunkSize, ServerMayRaiseButNotLowerBelowTheFloor) {
    EXPECT_EQ(MeetingUploader::chunkSize(std::nullopt), 8'388'608);
    EXPECT_EQ(MeetingUploader::chunkSize(100'000), 262'144);
    EXPECT_EQ(MeetingUploader::chunkSize(262'144), 262'144);
    EXPECT_EQ(MeetingUploader::chunkSize(1'000'000), 1'000'000);
    EXPECT_EQ(MeetingUploader::chunkSize(-5), 262'144);
    EXPECT_EQ(MeetingUploader::chunkSize(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
}

TEST(OpenBody, NamesDatesAndFingerprintsTheRecording) {
    const PendingMeeting meeting{QUuid::createUuid(), "Q3: plan/review",
                                 QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 900), QTimeZone::utc()), 60,
                                 std::nullopt};
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QJsonObject body =
        MeetingUploader::openBody(meeting, 600'000, QStringLiteral("ab12"), english, QTimeZone("America/New_York"));
    EXPECT_EQ(body, QJsonDocument::fromJson(R"({"filename":"Q3. plan-review — 14 Mar 2025 05.26.m4a",
        "mimeType":"audio/mp4","size":600000,"recordedAt":"2025-03-14T09:26:53Z","client":"mac",
        "contentFingerprint":"ab12"})")
                        .object());
    // Without a fingerprint the key is left out entirely rather than sent empty; this overload
    // also runs with its default locale and zone.
    EXPECT_FALSE(MeetingUploader::openBody(meeting, 0, std::nullopt).contains("contentFingerprint"));
}

} // namespace
