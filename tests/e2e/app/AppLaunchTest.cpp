// The real application on a private desktop against the real service: it
// starts, shows the sign-in page, and once the user signs in inside the web
// page it notices the session cookie and opens setup.
#include "fakes/DesktopSession.h"
#include "fakes/ServiceProcess.h"
#include "fakes/TestSupport.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// Started before main() creates the Qt application, so the test process itself
// needs no display of its own.
tandemo::testing::DesktopSession* desktop = nullptr;

class AppLaunch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop = new tandemo::testing::DesktopSession(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }

    QString logText() const { return QString::fromUtf8(tandemo::testing::readFile(home.filePath("state/tandemo/Tandemo.log"))); }
    bool waitForLog(const QString& line, int milliseconds = 60000) {
        return tandemo::testing::processEventsUntil([&] { return logText().contains(line); },
                                                    QDeadlineTimer(milliseconds));
    }
    void type(const QString& text) {
        for (QChar c : text) {
            if (c == u'@') desktop->typeChord({XK_Shift_L, XK_2});
            else desktop->typeChord({c.unicode()});
        }
    }
    void screenshot(const QString& name) {
        const QString folder = QStringLiteral(TANDEMO_ARTIFACTS_DIR "/e2e");
        QDir().mkpath(folder);
        QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name});
    }

    QTemporaryDir home;
};

TEST_F(AppLaunch, ShowsTheSignInPageAndOpensSetupOnceSignedIn) {
    ASSERT_TRUE(desktop->isRunning()) << desktop->error().toStdString();
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    tandemo::xdg::JsonFilePreferences(home.filePath("config/tandemo/defaults.json"))
        .setValue(QStringLiteral("baseURL"), service.baseUrl().toString());

    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_STATE_HOME", home.filePath("state"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("PULSE_SERVER", home.filePath("no-sound-server"));
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the tests run as root
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TANDEMO_APP_BINARY));
    ASSERT_TRUE(app.waitForStarted());

    ASSERT_TRUE(waitForLog("setup: waiting for sign-in")) << logText().toStdString();
    QThread::sleep(4); // the page loads and focuses its email field
    screenshot("sign-in.png");
    type(QStringLiteral("ada@example.org"));
    desktop->typeChord({XK_Return});
    EXPECT_TRUE(waitForLog("setup: signed in, opening setup", 30000)) << logText().toStdString();
    screenshot("signed-in.png");
    EXPECT_FALSE(logText().contains("status menu: unavailable")) << "the tray host is running";

    app.terminate();
    app.waitForFinished(5000);
    tray.terminate();
    tray.waitForFinished(2000);
}

} // namespace
