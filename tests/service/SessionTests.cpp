// Signing in and out of the web application, and the session every API
// request needs.
#include "ServiceTestSupport.h"

#include "fakes/TestSupport.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tandemo::testing;

namespace {

// Each test gets its own service process, started by the fixture.
class SessionTest : public ::testing::Test {
protected:
    ServiceProcess service;
};

TEST_F(SessionTest, SignInSetsTheSessionCookieAndRedirectsHome) {
    // %40 decodes to '@'; the address is sent in mixed case to check that it is stored in lower
    // case.
    const auto reply = service.request("POST", "/signin", "email=Ada%40Example.org", "application/x-www-form-urlencoded");
    EXPECT_EQ(reply.status, 303);
    EXPECT_EQ(reply.header("Location"), "/");
    const QByteArray cookie = reply.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("session=")) << cookie.toStdString();
    EXPECT_TRUE(cookie.endsWith("; Path=/; HttpOnly; SameSite=Lax")) << cookie.toStdString();

    // The token runs from just after "session=" (8 characters) up to the first ';'.
    const QString token = QString::fromLatin1(cookie.mid(8, cookie.indexOf(';') - 8));
    // 256 bits at six bits per character need 43 characters.
    EXPECT_GE(token.size(), 43); // 256 random bits
    const auto home = service.request("GET", "/", {}, {}, token);
    EXPECT_TRUE(home.body.contains("ada@example.org")) << "emails are kept in lower case";
    EXPECT_TRUE(home.body.contains("No dictations yet."));

    // A second sign-in with the same email reaches the same account.
    const QString again = service.signIn("ada@example.org");
    // Each sign-in issues a fresh token, yet both tokens reach the same account.
    EXPECT_NE(again, token);
    EXPECT_TRUE(service.request("GET", "/", {}, {}, again).body.contains("ada@example.org"));
}

TEST_F(SessionTest, OnlyAHashOfTheTokenIsStored) {
    const QString token = service.signIn();
    // The service is stopped before its files are read. Only files directly in the data directory
    // are checked, not subfolders.
    service.stop();
    QDir folder(service.dataDirectory());
    for (const QString& name : folder.entryList(QDir::Files)) {
        EXPECT_FALSE(readFile(folder.filePath(name)).contains(token.toLatin1())) << name.toStdString();
    }
}

TEST_F(SessionTest, AnUnusableEmailShowsTheFormAgain) {
    const auto reply = service.request("POST", "/signin", "email=not-an-address", "application/x-www-form-urlencoded");
    EXPECT_EQ(reply.status, 400);
    // A rejected sign-in sets no cookie.
    EXPECT_TRUE(reply.header("Set-Cookie").isEmpty());
    EXPECT_TRUE(reply.body.contains("Enter an email address."));
}

TEST_F(SessionTest, SignOutExpiresTheCookieAndEndsTheSession) {
    const QString cookie = service.signIn();
    const auto reply = service.request("POST", "/signout", {}, "application/x-www-form-urlencoded", cookie);
    EXPECT_EQ(reply.status, 303);
    // Max-Age=0 makes the browser drop the cookie, and the old token must then fail both on the
    // API (401) and on the home page.
    EXPECT_TRUE(reply.header("Set-Cookie").startsWith("session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0"));
    EXPECT_EQ(dictate(service, cookie, "3f1c5a52-2b7e-4a43-9f0d-1d2b3c4d5e6f", toneTake(1)).status, 401);
    EXPECT_TRUE(service.request("GET", "/", {}, {}, cookie).body.contains("Sign in to Tandemo"));
}

TEST_F(SessionTest, ApiRequestsWithoutALiveSessionAnswer401WithTheErrorEnvelope) {
    struct Case {
        const char* method;
        const char* path;
        const char* contentType;
    };
    const Case cases[] = {
        {"POST", "/api/dictations?id=a&client=keyboard", "audio/mp4"},
        {"POST", "/api/uploads", "application/json"},
        {"PUT", "/api/uploads/some-id/chunk?offset=0", "application/octet-stream"},
        {"POST", "/api/uploads/some-id/complete", "application/json"},
    };
    // Both an empty cookie and a made-up token must be refused, for each of the four API requests.
    for (const QString& cookie : {QString(), QString("forged-token")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " " + c.path + " cookie=" + cookie.toStdString());
            // Every case sends "{}" as its body whatever the content type; the 401 must come
            // regardless.
            const auto reply = service.request(c.method, c.path, "{}", c.contentType, cookie);
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.header("Content-Type"), "application/json");
            const QJsonObject body = reply.json().toObject();
            EXPECT_EQ(body.value("error").toString(), "unauthorized");
            EXPECT_FALSE(body.value("message").toString().isEmpty());
        }
    }
}

TEST_F(SessionTest, SignedInPagesEscapeWhatUsersWrote) {
    const QString cookie = service.signIn();
    // The test transcript carries markup and an ampersand, so any escaping shows on the page.
    service.control("POST", "/_test/transcripts", QJsonObject{{"text", "<script>alert(1)</script> & more"}});
    ASSERT_EQ(dictate(service, cookie, "c0ffee00-0000-4000-8000-000000000001", toneTake(1)).status, 200);
    const QByteArray take = toneTake(1);
    // The upload is only opened, never completed, which is why the home page lists it as
    // "uploading".
    ASSERT_EQ(postJson(service, "/api/uploads", openBody(take, "<b>Plan</b>"), cookie).status, 201);

    const auto home = service.request("GET", "/", {}, {}, cookie);
    EXPECT_FALSE(home.body.contains("<script>alert(1)"));
    EXPECT_TRUE(home.body.contains("&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"));
    EXPECT_TRUE(home.body.contains("&lt;b&gt;Plan&lt;/b&gt;"));
    EXPECT_TRUE(home.body.contains("uploading"));

    const auto notes = service.request("GET", "/download/notes.txt", {}, {}, cookie);
    EXPECT_TRUE(notes.header("Content-Disposition").startsWith("attachment"));
    EXPECT_TRUE(notes.header("Content-Type").startsWith("text/plain"));
    // The download is plain text with an attachment disposition, so it carries the transcript
    // unescaped.
    EXPECT_EQ(notes.body, "<script>alert(1)</script> & more\n");
    const auto list = service.request("GET", "/download/meetings.csv", {}, {}, cookie);
    EXPECT_TRUE(list.header("Content-Disposition").startsWith("attachment"));
}

TEST_F(SessionTest, TheHomePageOffersWhatTheHostingWindowMustHandle) {
    const auto home = service.request("GET", "/", {}, {}, service.signIn());
    // Covers what the hosting window must handle: mail links, external links, links opening new
    // windows, alert and confirm calls, a file input, the microphone page and a download.
    for (const char* piece : {"href=\"mailto:", "href=\"https://example.org/", "href=\"/help\" target=\"_blank\"",
                              "href=\"https://example.com/\" target=\"_blank\"", "alert(", "confirm(",
                              "type=\"file\"", "href=\"/microphone\"", "href=\"/download/notes.txt\""}) {
        EXPECT_TRUE(home.body.contains(piece)) << piece;
    }
    // The microphone page is fetched without a cookie and must call getUserMedia.
    EXPECT_TRUE(service.request("GET", "/microphone").body.contains("getUserMedia"));
}

} // namespace
