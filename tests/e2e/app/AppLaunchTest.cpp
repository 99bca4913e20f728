// The real application on a private desktop against the real service: it
// starts, shows the sign-in page, and once the user signs in inside the web
// page it notices the session cookie and opens setup.
#include "AppUnderTest.h"
#include "fakes/DesktopSession.h"
#include "fakes/ServiceProcess.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

void screenshot(const QString& name) {
    const QString folder = QStringLiteral(TANDEMO_ARTIFACTS_DIR "/e2e");
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name});
}

TEST(AppLaunch, ShowsTheSignInPageAndOpensSetupOnceSignedIn) {
    tandemo::testing::DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());

    tandemo::testing::AppUnderTest app(desktop, service);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog("setup: waiting for sign-in")) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    EXPECT_TRUE(app.waitForLog("setup: signed in, opening setup", 30000)) << app.logText().toStdString();
    screenshot("signed-in.png");
    EXPECT_FALSE(app.logText().contains("status menu: unavailable")) << "the tray host is running";

    tray.terminate();
    tray.waitForFinished(2000);
}

} // namespace
