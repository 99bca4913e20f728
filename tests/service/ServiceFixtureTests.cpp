// The fixture other areas rely on: start, sign in, test controls, restart.
#include "fixtures/ServiceProcess.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using tandemo::testing::ServiceProcess;

// After sign-in and one page request, the service's request log holds exactly those two, sign-in
// first; the test-control call that reads the log is not among them.
TEST(ServiceProcessTest, StartsSignsInAndStopsCleanly) {
    ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    EXPECT_EQ(service.baseUrl().host(), "127.0.0.1");
    EXPECT_GT(service.baseUrl().port(), 0);

    const QString cookie = service.signIn();
    EXPECT_GE(cookie.size(), 40);
    const auto page = service.request("GET", "/", {}, {}, cookie);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("user@example.org"));

    const auto requests = service.control("GET", "/_test/requests").toObject().value("requests").toArray();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].toObject().value("path").toString(), "/signin");

    service.stop();
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.exitCode(), 0);
}

TEST(ServiceProcessTest, RestartKeepsAddressAndData) {
    ServiceProcess service;
    const QString cookie = service.signIn();
    const QUrl before = service.baseUrl();
    // The base URL is unchanged after the restart, and a cookie issued before it still reaches the
    // account, so the session survives in data kept across the restart.
    service.restart();
    ASSERT_TRUE(service.isRunning());
    EXPECT_EQ(service.baseUrl(), before);
    EXPECT_TRUE(service.request("GET", "/", {}, {}, cookie).body.contains("user@example.org"));
}
