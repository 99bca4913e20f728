// The dictation endpoint: replies, idempotency and every refusal.
#include "ServiceTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <future>

using namespace tandemo::testing;

namespace {

const QString takeId = "6a2f0c1e-8d4b-4e7a-9c3f-2b1d0e9f8a7c";

struct Refusal {
    int status;
    QString code;
};

// Each refusal must carry the HTTP status, a machine-readable error code and a non-empty human
// message.
void expectRefusal(const ServiceProcess::Reply& reply, const Refusal& expected) {
    EXPECT_EQ(reply.status, expected.status) << reply.body.toStdString();
    const QJsonObject body = reply.json().toObject();
    EXPECT_EQ(body.value("error").toString(), expected.code) << reply.body.toStdString();
    EXPECT_FALSE(body.value("message").toString().isEmpty());
}

// gtest builds a new fixture for each test, so every test gets its own service; cookie is declared
// after service and so is initialised once the service exists.
class DictationEndpointTest : public ::testing::Test {
protected:
    ServiceProcess service;
    QString cookie = service.signIn();
};

// With no queued answer the test transcriber's default text is returned; it has five words, hence
// "words" 5, and the two-second tone gives about 2.0 seconds.
TEST_F(DictationEndpointTest, AnswersTheTranscriptionWithAllFourMembers) {
    const auto reply = dictate(service, cookie, takeId, toneTake(2));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QJsonObject body = reply.json().toObject();
    EXPECT_EQ(body.value("id").toString(), takeId);
    EXPECT_EQ(body.value("text").toString(), "This is a test transcription.");
    EXPECT_EQ(body.value("words").toInteger(), 5);
    EXPECT_NEAR(body.value("durationSeconds").toDouble(), 2.0, 0.1);
}

TEST_F(DictationEndpointTest, TheSameIdIsTheSameDictation) {
    // Queued answers are handed out in order: the first dictation takes "First answer.", and the
    // repeat with the same id must return that stored result without taking the second.
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "First answer."}});
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Second answer."}});
    const QByteArray take = toneTake(1);
    const auto first = dictate(service, cookie, takeId, take);
    const auto again = dictate(service, cookie, takeId, take);
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json(), first.json());
    EXPECT_EQ(first.json().toObject().value("text").toString(), "First answer.");

    // One record; the second queued answer was never used.
    EXPECT_EQ(service.request("GET", "/", {}, {}, cookie).body.count("First answer."), 1);
    // A new id takes "Second answer.", which proves the repeat above left it in the queue.
    const auto other = dictate(service, cookie, "0d3c2b1a-0000-4000-8000-00000000abcd", take);
    EXPECT_EQ(other.json().toObject().value("text").toString(), "Second answer.");

    // Ids are per account: another user's take with the same id is their own.
    const QString otherUser = service.signIn("someone@example.org");
    // Both queued answers are used by now, so a fresh take gets the default text instead of a
    // stored one.
    EXPECT_EQ(dictate(service, otherUser, takeId, take).json().toObject().value("text").toString(),
              "This is a test transcription.");
}

TEST_F(DictationEndpointTest, RefusesWhatItCannotTranscribe) {
    struct Case {
        const char* name;
        QString query;
        QByteArray contentType;
        QByteArray body;
        Refusal expected;
    };
    const QString query = "/api/dictations?id=" + takeId + "&client=keyboard";
    // Every case differs from the valid query and audio in one way; "..%2Fx" decodes to "../x", an
    // id with path characters.
    const Case cases[] = {
        {"silence", query, "audio/mp4", silentTake(2), {422, "no_speech"}},
        {"undecodable body", query, "audio/mp4", "this is not audio", {400, "invalid_audio"}},
        {"empty body", query, "audio/mp4", "", {400, "invalid_audio"}},
        {"not audio", query, "text/plain", "hello", {415, "unsupported_media_type"}},
        {"no id", "/api/dictations?client=keyboard", "audio/mp4", toneTake(1), {400, "invalid_request"}},
        {"unsafe id", "/api/dictations?id=..%2Fx&client=keyboard", "audio/mp4", toneTake(1), {400, "invalid_request"}},
        {"no client", "/api/dictations?id=" + takeId, "audio/mp4", toneTake(1), {400, "invalid_request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same take id, which the final dictation then claims successfully.
        expectRefusal(service.request("POST", c.query, c.body, c.contentType, cookie), c.expected);
    }
    // Nothing refused was stored: the id is still free.
    EXPECT_EQ(dictate(service, cookie, takeId, toneTake(1)).status, 200);
}

TEST_F(DictationEndpointTest, ATranscriberFailureIsRetryableAndStoresNothing) {
    service.control("POST", "/_test/transcripts", QJsonObject{{"outcome", "failed"}});
    // The failed attempt must leave the id free, so the immediate retry with the same id succeeds.
    expectRefusal(dictate(service, cookie, takeId, toneTake(1)), {500, "transcription_failed"});
    EXPECT_EQ(dictate(service, cookie, takeId, toneTake(1)).status, 200);
}

// With a 1.5-second limit a two-second take is refused with 413, and a one-second take under the
// same id is then accepted.
TEST(DictationLimitsTest, TakesLongerThanTheLimitAreTooLong) {
    ServiceProcess service(serviceOptions({"--max-dictation-seconds", "1.5"}));
    const QString cookie = service.signIn();
    expectRefusal(dictate(service, cookie, takeId, toneTake(2)), {413, "too_long"});
    EXPECT_EQ(dictate(service, cookie, takeId, toneTake(1)).status, 200);
}

TEST(DictationLimitsTest, BodiesLargerThanTheLimitAreTooLong) {
    ServiceProcess service(serviceOptions({"--max-dictation-bytes", "1000"}));
    // The body is 5000 bytes of 'x', not audio; a 413 rather than invalid_audio means the size
    // limit is applied before the body is decoded.
    expectRefusal(dictate(service, service.signIn(), takeId, QByteArray(5000, 'x')), {413, "too_long"});
}

// With a 3-second quota, the first two-second take uses 2 seconds and a second one would reach 4,
// so it gets 402.
TEST(DictationLimitsTest, AnAccountOutOfMinutesGetsQuotaExceeded) {
    ServiceProcess service(serviceOptions({"--quota-seconds", "3"}));
    const QString cookie = service.signIn();
    const QByteArray take = toneTake(2);
    EXPECT_EQ(dictate(service, cookie, "00000000-0000-4000-8000-000000000001", take).status, 200);
    expectRefusal(dictate(service, cookie, "00000000-0000-4000-8000-000000000002", take), {402, "quota_exceeded"});
    // Repeating a stored take costs nothing.
    EXPECT_EQ(dictate(service, cookie, "00000000-0000-4000-8000-000000000001", take).status, 200);
    // Minutes are counted per account.
    EXPECT_EQ(dictate(service, service.signIn("other@example.org"), "00000000-0000-4000-8000-000000000002", take).status,
              200);
}

TEST(DictationLimitsTest, TooManyTakesAtOnceAreBusy) {
    ServiceProcess service(serviceOptions({"--max-concurrent-dictations", "1"}));
    const QString cookie = service.signIn();
    const QByteArray take = toneTake(1);
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Slow."}, {"delayMs", 1500}});
    // The slow answer holds the only slot for 1.5 seconds; the loop below waits up to 200 × 10 ms
    // = 2 s until the service's request log holds two entries, so the next dictation arrives while
    // that slot is taken.
    auto slow = std::async(std::launch::async, [&] { return dictate(service, cookie, takeId, take); });
    // Wait until the slow take is in (it is recorded before it is transcribed).
    for (int i = 0; i < 200 && service.control("GET", "/_test/requests")["requests"].toArray().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // real I/O of another process, not time under test
    expectRefusal(dictate(service, cookie, "00000000-0000-4000-8000-000000000009", take), {429, "busy"});
    // get() waits for the slow dictation, which must still succeed after the other was refused.
    EXPECT_EQ(slow.get().status, 200);
}

TEST(DictationLimitsTest, WithoutASpeechModelDictationIsUnavailable) {
    // The model path does not exist, yet the service must start and refuse dictations with 503
    // instead of exiting.
    ServiceProcess service(serviceOptions({"--pocketsphinx-model", "/nonexistent/model"}, "pocketsphinx"));
    ASSERT_TRUE(service.isRunning()) << "the service runs on without its model";
    expectRefusal(dictate(service, service.signIn(), takeId, toneTake(1)), {503, "dictation_unavailable"});
}

} // namespace
