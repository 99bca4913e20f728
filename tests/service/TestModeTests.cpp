// The test-mode controls, and their absence without --test-mode; stopping
// with requests in flight.
#include "ServiceTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <future>

using namespace tandemo::testing;

namespace {

// The script applies only to PUT requests whose path matches the pattern, where the star stands
// for any upload id, and its answers are spent one per request in the order listed.
TEST(TestModeTest, ScriptedAnswersReplaceTheNextRepliesOfARoute) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    service.control("POST", "/_test/scripts",
                    QJsonObject{{"method", "PUT"},
                                {"path", "/api/uploads/*/chunk"},
                                {"answers", QJsonArray{QJsonObject{{"status", 503}, {"body", QJsonObject{{"error", "busy"}}}},
                                                       QJsonObject{{"status", 500}, {"body", "<html>oops</html>"}},
                                                       QJsonObject{{"drop", true}}}}});
    const auto scripted = putChunk(service, cookie, "any", 0, "x");
    EXPECT_EQ(scripted.status, 503);
    EXPECT_EQ(scripted.json()["error"].toString(), "busy");
    // A string body is sent back verbatim, not encoded as JSON, so the raw HTML comes back as the
    // whole body.
    const auto html = putChunk(service, cookie, "any", 0, "x");
    EXPECT_EQ(html.status, 500);
    EXPECT_EQ(html.body, "<html>oops</html>");
    // A status of 0 here means the client got no reply at all because the service closed the
    // connection.
    EXPECT_EQ(putChunk(service, cookie, "any", 0, "x").status, 0) << "the connection was dropped";
    // The script is used up: the route answers for itself again.
    EXPECT_EQ(putChunk(service, cookie, "any", 0, "x").status, 404);
    // Other routes were never affected.
    EXPECT_EQ(dictate(service, cookie, "0b5e9c3a-1111-4222-8333-444455556666", toneTake(1)).status, 200);
}

// The dictation sits at index 1 and the upload opening at index 2, so one request made before them
// is recorded at index 0, while the control calls themselves are not in the list.
TEST(TestModeTest, RecordsWhatTheServiceReceived) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    const QByteArray take = toneTake(1);
    service.request("POST", "/api/dictations?id=abc&client=keyboard", take, "audio/mp4", cookie);
    postJson(service, "/api/uploads", openBody("xyz"), cookie);

    const QJsonArray requests = service.control("GET", "/_test/requests")["requests"].toArray();
    ASSERT_EQ(requests.size(), 3);
    const QJsonObject dictation = requests[1].toObject();
    EXPECT_EQ(dictation["method"].toString(), "POST");
    EXPECT_EQ(dictation["path"].toString(), "/api/dictations");
    // The query string is recorded as an object of its parameters, not as raw text.
    EXPECT_EQ(dictation["query"].toObject(), (QJsonObject{{"id", "abc"}, {"client", "keyboard"}}));
    EXPECT_EQ(dictation["headers"]["Cookie"].toString(), "session=" + cookie);
    EXPECT_EQ(dictation["headers"]["Content-Type"].toString(), "audio/mp4");
    // Only the size of the audio body is recorded, while a JSON body is kept parsed under "json",
    // as the next check shows.
    EXPECT_EQ(dictation["bodySize"].toInteger(), take.size());
    EXPECT_EQ(requests[2]["json"]["contentFingerprint"].toString(), contentFingerprint("xyz"));

    service.control("DELETE", "/_test/requests");
    EXPECT_TRUE(service.control("GET", "/_test/requests")["requests"].toArray().isEmpty());
}

// The third argument turns test mode off; every control path, for GET and POST alike, then gets
// the same 404 as an unknown route.
TEST(TestModeTest, WithoutTestModeTheControlsDoNotExist) {
    ServiceProcess service(serviceOptions({}, "test", false));
    for (const char* path : {"/_test/requests", "/_test/uploads/x"})
        EXPECT_EQ(service.request("GET", path).status, 404) << path;
    for (const char* path : {"/_test/transcripts", "/_test/scripts", "/_test/reset"})
        EXPECT_EQ(service.request("POST", path, "{}", "application/json").status, 404) << path;
}

TEST(TestModeTest, StoppingFinishesTheRequestsInFlight) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    const QByteArray take = toneTake(1);
    // The scripted one-second delay keeps the dictation in transcription long enough for stop() to
    // arrive while it is still running.
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Finished."}, {"delayMs", 1000}});
    auto inFlight = std::async(std::launch::async, [&] {
        return dictate(service, cookie, "5e5e5e5e-0000-4000-8000-000000000000", take);
    });
    // Polls every 10 ms, for at most 200 tries (about two seconds), until the record holds two
    // requests, meaning the dictation has reached the service.
    for (int i = 0; i < 200 && service.control("GET", "/_test/requests")["requests"].toArray().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // waiting on the other process
    // Stopping here must still let the pending dictation finish with its full reply, and the
    // process must then exit with code 0.
    service.stop();
    const auto reply = inFlight.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["text"].toString(), "Finished.");
    EXPECT_EQ(service.exitCode(), 0);
}

} // namespace
