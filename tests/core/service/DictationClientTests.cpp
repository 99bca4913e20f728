// The dictation client against the real service on loopback.
#include "ServiceClientSupport.h"

#include "core/foundation/Config.h"
#include "core/service/DictationAPI.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace tandemo;
using namespace tandemo::testing;
using namespace std::chrono_literals;

namespace {

class DictationClient : public ServiceClientTest {
protected:
    // Builds a fresh DictationAPI for each call from the fixture's manager, preferences and app
    // info, so preference changes made by a test, such as the base URL, are seen by the next call.
    // It blocks until the upload ends; the session defaults to the fixture cookie.
    DictationOutcome dictate(const QByteArray& audio, Duration limit = DictationAPI::defaultTimeLimit,
                             QString session = cookie) {
        DictationAPI api(network, preferences, appInfo, limit);
        return QCoro::waitFor(api.upload(session, takeId, audio));
    }

    // Takes are remembered by id for the suite's whole service: a fresh id per test.
    QUuid takeId = QUuid::createUuid();
};

TEST_F(DictationClient, SendsTheTakeInTheEnvelopeAndReturnsTheTranscription) {
    const QByteArray take = toneTake();
    // The tone take comes from a helper; an empty take would make the size and duration checks
    // below meaningless.
    ASSERT_FALSE(take.isEmpty());
    // Sets the transcription text the service returns for the next take it transcribes.
    service->control("POST", "/_test/transcripts", QJsonObject{{"text", "Hello."}});

    const DictationOutcome outcome = dictate(take);
    ASSERT_TRUE(std::holds_alternative<DictationResult>(outcome));
    const auto& result = std::get<DictationResult>(outcome);
    EXPECT_EQ(result.text, "Hello.");
    EXPECT_EQ(result.words, 1);
    // Only a lower bound is checked on the duration the service reports for the tone take.
    EXPECT_GT(result.durationSeconds, 0.9);

    const QJsonArray sent = requests();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject request = sent[0].toObject();
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/api/dictations");
    const QString lowerCaseId = takeId.toString(QUuid::WithoutBraces).toLower();
    // Guards the check that follows: the id must contain letters, so that upper- and lower-case
    // forms differ. Otherwise a lower-case id in the query would pass even if the client sent the
    // id in upper case.
    EXPECT_NE(lowerCaseId, takeId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(request["query"].toObject(), (QJsonObject{{"id", lowerCaseId}, {"client", "keyboard"}}));
    const QJsonObject headers = request["headers"].toObject();
    EXPECT_EQ(headers["Cookie"], "session=" + cookie);
    EXPECT_EQ(headers["User-Agent"], "TandemoMac/1.4.2");
    EXPECT_EQ(headers["Content-Type"], "audio/mp4");
    EXPECT_EQ(request["bodySize"].toInteger(), take.size());

    // A retry of the same take (same id) gets the stored answer, not a second one.
    EXPECT_EQ(std::get<DictationResult>(dictate(take)).id, result.id);
}

TEST_F(DictationClient, EveryAnswerTheServiceCanGiveMapsToItsOutcome) {
    struct Row {
        const char* what;
        QJsonObject answer;
        DictationOutcome expected;
        const char* pillText;
    };
    // Each row pairs one scripted reply with the full outcome expected and the text shown to the
    // user. For example, 503 with no body becomes code "http_503", retryable; an unknown code such
    // as "odd" keeps the server's message as that text; and 401 reads as signed out whatever its
    // body says.
    const Row rows[] = {
        {"words missing", {{"status", 200}, {"body", QJsonObject{{"id", "d"}, {"text", "Hi"}, {"durationSeconds", 1}}}},
         DictationError::server("invalid_response", "Unexpected reply from Tandemo", true), "Unexpected reply from Tandemo"},
        {"503 with an empty body", {{"status", 503}}, DictationError::server("http_503", "", true), "Couldn't transcribe that"},
        {"429 busy", {{"status", 429}, {"body", QJsonObject{{"error", "busy"}}}}, DictationError::server("busy", "", true),
         "Couldn't transcribe that"},
        {"400 too_long with a message",
         {{"status", 400}, {"body", QJsonObject{{"error", "too_long"}, {"message", "Over ten minutes."}}}},
         DictationError::server("too_long", "Over ten minutes.", false), "That take is too long"},
        {"422 with an unknown code", {{"status", 422}, {"body", QJsonObject{{"error", "odd"}, {"message", "Try again later."}}}},
         DictationError::server("odd", "Try again later.", false), "Try again later."},
        {"502 from a proxy", {{"status", 502}, {"body", "<h1>Bad gateway</h1>"}}, DictationError::server("http_502", "", true),
         "Couldn't transcribe that"},
        {"401", {{"status", 401}, {"body", QJsonObject{{"error", "signed_out"}}}}, DictationError::signedOut(),
         "Sign in to Tandemo to dictate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        script("POST", "/api/dictations", {row.answer});
        // The body is not audio because the scripted reply answers in place of real transcription.
        const DictationOutcome outcome = dictate("not audio");
        EXPECT_EQ(outcome, row.expected);
        // Only errors carry a user message. If an outcome were wrongly a result, the comparison
        // above already fails.
        if (const auto* error = std::get_if<DictationError>(&outcome)) {
            EXPECT_EQ(error->userMessage(), QString::fromUtf8(row.pillText));
        }
    }
}

TEST_F(DictationClient, StatusesWithErrorCodesOfTheirOwnInQtStillReadAsAnswers) {
    // For each status, a JSON body without an "error" key must give the code "http_<status>",
    // retryable only from 500 up. For example, 404 gives ("http_404", not retryable), and 503
    // gives ("http_503", retryable).
    for (int status : {400, 403, 404, 405, 407, 409, 410, 418, 500, 501, 503, 504}) {
        SCOPED_TRACE(status);
        script("POST", "/api/dictations", {QJsonObject{{"status", status}, {"body", "{}"}}});
        EXPECT_EQ(dictate("not audio"),
                  DictationOutcome(DictationError::server(QStringLiteral("http_%1").arg(status), "", status >= 500)));
    }
}

TEST_F(DictationClient, TheServicesOwnRefusals) {
    // A session the service does not know.
    EXPECT_EQ(dictate(toneTake(), DictationAPI::defaultTimeLimit, "forged"), DictationOutcome(DictationError::signedOut()));

    // The service's next transcription ends with no speech found instead of text.
    service->control("POST", "/_test/transcripts", QJsonObject{{"outcome", "no_speech"}});
    const DictationOutcome silent = dictate(toneTake());
    // A new id is needed before the next take, because the service stores answers by take id.
    // Reusing the id would return this stored no_speech answer instead of the "failed" outcome set
    // next.
    takeId = QUuid::createUuid();
    ASSERT_TRUE(std::holds_alternative<DictationError>(silent));
    EXPECT_EQ(std::get<DictationError>(silent).code, "no_speech");
    // A take with no speech is not kept, whereas a failed transcription below is kept for retry.
    EXPECT_FALSE(std::get<DictationError>(silent).keepsTake());
    EXPECT_EQ(std::get<DictationError>(silent).userMessage(), "Didn't catch any speech");

    service->control("POST", "/_test/transcripts", QJsonObject{{"outcome", "failed"}});
    const DictationOutcome failed = dictate(toneTake());
    ASSERT_TRUE(std::holds_alternative<DictationError>(failed));
    EXPECT_EQ(std::get<DictationError>(failed).code, "transcription_failed");
    EXPECT_TRUE(std::get<DictationError>(failed).keepsTake());
}

TEST_F(DictationClient, ADroppedConnectionOrAStallIsANetworkFailure) {
    // The drop is scripted twice, so a second request for this take meets a drop as well and not
    // the real service.
    script("POST", "/api/dictations", {QJsonObject{{"drop", true}}, QJsonObject{{"drop", true}}});
    const DictationOutcome dropped = dictate(toneTake());
    ASSERT_TRUE(std::holds_alternative<DictationError>(dropped));
    EXPECT_EQ(std::get<DictationError>(dropped).kind, DictationError::Kind::network);
    EXPECT_FALSE(std::get<DictationError>(dropped).detail.isEmpty());
    EXPECT_EQ(std::get<DictationError>(dropped).userMessage(), "No connection — take saved, retry from the menu");

    // Clears any drop left unused before scripting the stall.
    service->control("POST", "/_test/reset");
    // A 1500 ms delay against a 300 ms limit makes the client time out before any reply arrives.
    script("POST", "/api/dictations", {QJsonObject{{"status", 200}, {"delayMs", 1500}, {"body", QJsonObject{}}}});
    EXPECT_EQ(dictate(toneTake(), 300ms), DictationOutcome(DictationError::network("Socket operation timed out")));
}

TEST_F(DictationClient, NoServiceListeningIsANetworkFailure) {
    // Nothing listens on this loopback port, and dictate builds its API after this change, so the
    // upload is refused outright.
    preferences.setValue(PreferenceKey::baseURL, QStringLiteral("http://127.0.0.1:9/"));
    const DictationOutcome outcome = dictate(toneTake());
    EXPECT_EQ(outcome, DictationOutcome(DictationError::network("Connection refused")));
}

} // namespace
