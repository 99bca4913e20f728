// The web application a signed-in user sees: their dictations and meetings,
// nothing of anyone else's, pages that follow a job at work, and the widgets
// for exercising a hosting window only in test mode.
#include "ServiceTestSupport.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tandemo::testing;

namespace {

// Page requests send no body and no content type, only the session cookie.
ServiceProcess::Reply get(const ServiceProcess& service, const QString& path, const QString& cookie) {
    return service.request("GET", path, {}, {}, cookie);
}

TEST(WebApplicationTest, NothingOfOneAccountIsVisibleToAnother) {
    ServiceProcess service;
    const QString ada = service.signIn("ada@example.org");
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Ada's secret plan."}});
    ASSERT_EQ(dictate(service, ada, "aaaaaaaa-1111-4000-8000-000000000001", toneTake(1)).status, 200);
    const QString job = uploadMeeting(service, ada, meetingRecording({{0.5, 1.5}}, 2), "Ada's board meeting");
    waitForMeeting(service, ada, job, "done");

    const QString bob = service.signIn("bob@example.org");
    const auto home = get(service, "/", bob).body;
    // Ada's apostrophe appears HTML-escaped as &#39; in pages, so the escaped form is what is
    // searched for.
    for (const char* piece : {"ada@example.org", "Ada&#39;s", "secret plan", "board meeting"})
        EXPECT_FALSE(home.contains(piece)) << piece;
    EXPECT_FALSE(home.contains(job.toUtf8()));
    EXPECT_TRUE(home.contains("No meetings yet.") && home.contains("No dictations yet."));

    // Bob may know the job's identifier: it is still not his.
    for (const QString& path : {"/meetings/" + job, "/meetings/" + job + "/transcript.txt",
                                "/meetings/" + job + "/transcript.srt", "/meetings/" + job + "/transcript.vtt"}) {
        const auto reply = get(service, path, bob);
        EXPECT_EQ(reply.status, 404) << path.toStdString();
        EXPECT_FALSE(reply.body.contains("board meeting")) << path.toStdString();
        EXPECT_FALSE(reply.body.contains("test transcription")) << path.toStdString();
    }
    EXPECT_EQ(service.request("POST", "/meetings/" + job + "/retry", {}, "application/x-www-form-urlencoded", bob).status, 404);
    // Downloads are built from the requesting account's data only, so Bob's files must hold
    // nothing of Ada's.
    for (const char* path : {"/download/notes.txt", "/download/meetings.csv"}) {
        const auto reply = get(service, path, bob);
        EXPECT_FALSE(reply.body.contains("secret plan") || reply.body.contains("board meeting")) << path;
    }

    // Without a session there is only the way to sign in.
    for (const QString& path : {"/meetings/" + job, "/meetings/" + job + "/transcript.srt"}) {
        const auto reply = get(service, path, {});
        EXPECT_EQ(reply.status, 303) << path.toStdString();
        EXPECT_EQ(reply.header("Location"), "/");
    }
    // Ada herself still sees her meeting, so the refusals above are not caused by a meeting that
    // is missing.
    EXPECT_TRUE(get(service, "/meetings/" + job, ada).body.contains("Ada&#39;s board meeting"));
}

TEST(WebApplicationTest, DictationsShowNewestFirstWithTheirTimeLengthAndACopyButton) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    // Scripted transcripts are used in the order they were posted, so the first dictation gets the
    // first text.
    for (const char* text : {"First note.", "Second note."})
        service.control("POST", "/_test/transcripts", QJsonObject{{"text", text}});
    ASSERT_EQ(dictate(service, cookie, "bbbbbbbb-1111-4000-8000-000000000001", toneTake(1)).status, 200);
    ASSERT_EQ(dictate(service, cookie, "bbbbbbbb-1111-4000-8000-000000000002", toneTake(3)).status, 200);

    const auto home = get(service, "/", cookie).body;
    // Captures each dictation's text, its ISO timestamp and its length, in the order they appear
    // on the page.
    static const QRegularExpression item(
        R"re(<li class="dictation"><p class="text">([^<]*)</p><div class="meta"><time data-local datetime="([^"]+)">[^<]+ UTC</time><span>([^<]+)</span><button type="button" class="copy">Copy</button></div></li>)re");
    QStringList texts;
    QStringList lengths;
    for (auto it = item.globalMatch(QString::fromUtf8(home)); it.hasNext();) {
        const auto match = it.next();
        texts << match.captured(1);
        lengths << match.captured(3);
        const QDateTime when = QDateTime::fromString(match.captured(2), Qt::ISODate);
        // The timestamp must be in UTC and within two minutes of now.
        EXPECT_LT(std::abs(when.secsTo(QDateTime::currentDateTimeUtc())), 120) << match.captured(2).toStdString();
    }
    EXPECT_EQ(texts, (QStringList{"Second note.", "First note."}));
    // The one-second and three-second takes show as 0:01 and 0:03, newest first.
    EXPECT_EQ(lengths, (QStringList{"0:03", "0:01"}));
    EXPECT_TRUE(home.contains("navigator.clipboard")) << "the button copies the text";
}

TEST(WebApplicationTest, PagesFollowAJobUntilItIsOver) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    // The 1500 ms scripted delay keeps the job transcribing long enough to read the page during
    // that state.
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "Slowly."}, {"delayMs", 1500}});
    const QString job = uploadMeeting(service, cookie, meetingRecording({{0.5, 1.5}}, 2));
    waitForMeeting(service, cookie, job, "transcribing");
    const auto during = get(service, "/", cookie).body;
    // data-refresh appears only while a job is running; the finished page on the next lines has
    // data-stamp alone.
    EXPECT_TRUE(during.contains("<main data-refresh data-stamp=\""));
    EXPECT_TRUE(during.contains("<span class=\"state transcribing\">transcribing "));

    waitForMeeting(service, cookie, job, "done");
    const auto after = get(service, "/", cookie).body;
    EXPECT_TRUE(after.contains("<main data-stamp=\""));
    EXPECT_TRUE(after.contains("<span class=\"state done\">done</span>"));
    EXPECT_TRUE(after.contains("<td class=\"num\">0:02</td>"));
}

// /changes returns the current stamp for a page path, matching the page's data-stamp until that
// page's content changes.
TEST(WebApplicationTest, AnOpenPageLearnsWhenItsContentChanged) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    const auto stampOf = [&](const QString& path) {
        return service.request("GET", "/changes?path=" + QUrl::toPercentEncoding(path), {}, {}, cookie).json()["stamp"].toString();
    };
    // A stamp is a run of lowercase hexadecimal digits in the main element.
    static const QRegularExpression pageStamp(R"re(<main[^>]* data-stamp="([0-9a-f]+)")re");
    const QString home = pageStamp.match(QString::fromUtf8(get(service, "/", cookie).body)).captured(1);
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(stampOf("/"), home) << "nothing changed";

    // The application delivers a meeting while the page is open.
    const QString job = uploadMeeting(service, cookie, meetingRecording({{0.5, 1.5}}, 2));
    waitForMeeting(service, cookie, job, "done");
    EXPECT_NE(stampOf("/"), home);
    const QString meeting = pageStamp.match(QString::fromUtf8(get(service, "/meetings/" + job, cookie).body)).captured(1);
    EXPECT_EQ(stampOf("/meetings/" + job), meeting);

    // A path that belongs to another account gets 404.
    EXPECT_EQ(service.request("GET", "/changes?path=/meetings/" + job, {}, {}, service.signIn("eve@example.org")).status, 404);
    EXPECT_EQ(service.request("GET", "/changes?path=/", {}, {}, {}).status, 401);
}

TEST(WebApplicationTest, TheWidgetsForTestingAHostingWindowNeedTestMode) {
    const char* widgets[] = {"id=\"alert\"", "id=\"confirm\"", "type=\"file\"", "href=\"https://example.com/\"",
                             "href=\"https://example.org/tandemo\"", "href=\"mailto:", "href=\"/microphone\"",
                             "href=\"/download/meetings.csv\""};
    // The same widgets are checked in each mode: every one is present with test mode and absent
    // without it, while Sign out shows in both.
    for (const bool testMode : {true, false}) {
        SCOPED_TRACE(testMode ? "test mode" : "no test mode");
        ServiceProcess service(serviceOptions({}, "test", testMode));
        const auto home = get(service, "/", service.signIn()).body;
        EXPECT_TRUE(home.contains("Sign out"));
        for (const char* widget : widgets) EXPECT_EQ(home.contains(widget), testMode) << widget;
    }
}

} // namespace
