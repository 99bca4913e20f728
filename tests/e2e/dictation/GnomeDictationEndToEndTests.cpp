// Dictation for real in GNOME: the application in a headless GNOME Shell
// with Tandemo's extension, the PulseAudio backends, AT-SPI for the focused
// field, a virtual microphone speaking through espeak-ng and the service in
// test mode. Holding bare Right Alt in a GTK text field puts the service's
// text into that field with nobody asked anything, and the clipboard is back
// afterwards; with the extension turned off the application falls back to
// the desktop portal. One shell, bus, sound server and service serve the
// suite.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/GnomeShellSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QJsonObject>
#include <QProcess>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using tandemo::testing::AppUnderTest;
using tandemo::testing::processEventsUntil;

class GnomeDictationEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus = new tandemo::testing::DesktopSession(tandemo::testing::DesktopSession::Options{
            .xServer = false, .windowManager = false, .accessibilityBus = true});
        shell = new tandemo::testing::GnomeShellSession({.sessionBus = bus->sessionBusAddress(), .portal = true});
        std::printf("GNOME Shell was ready after %lld ms\n", static_cast<long long>(shell->startTime().count()));
        sound = new tandemo::testing::PulseAudioFixture;
        soundStarted = sound->start();
        service = new tandemo::testing::ServiceProcess;
    }
    static void TearDownTestSuite() {
        delete service;
        delete sound;
        delete shell;
        delete bus;
    }
    void SetUp() override {
        ASSERT_TRUE(bus->isRunning()) << bus->error().toStdString();
        ASSERT_TRUE(shell->isRunning()) << shell->error().toStdString();
        ASSERT_TRUE(soundStarted) << sound->error().toStdString();
        ASSERT_TRUE(service->isRunning());
    }
    std::unique_ptr<AppUnderTest> startApp() {
        auto app = std::make_unique<AppUnderTest>(*bus, *shell, *service);
        app->setPreference(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
        app->setPreference(QStringLiteral("setupShown"), true);
        app->setPreference(QStringLiteral("meetings.detect"), false);
        if (!app->start()) return nullptr;
        return app;
    }
    // What another Wayland application pastes; empty when the clipboard is.
    static QString clipboard() {
        QProcess paste;
        paste.setProcessEnvironment(shell->clientEnvironment());
        paste.start(QStringLiteral("wl-paste"), {"--no-newline", "--type", "text/plain;charset=utf-8"});
        processEventsUntil([&] { return paste.state() == QProcess::NotRunning; }, QDeadlineTimer(5000));
        return QString::fromUtf8(paste.readAllStandardOutput());
    }
    static bool records(qint64 pid) {
        const auto streams = sound->pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
        return streams && streams->contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
    }

    static inline tandemo::testing::DesktopSession* bus = nullptr;
    static inline tandemo::testing::GnomeShellSession* shell = nullptr;
    static inline tandemo::testing::PulseAudioFixture* sound = nullptr;
    static inline bool soundStarted = false;
    static inline tandemo::testing::ServiceProcess* service = nullptr;
};

TEST_F(GnomeDictationEndToEnd, HoldingBareRightAltInAGtkFieldPastesTheServicesTextAskingNobody) {
    ASSERT_TRUE(shell->setTandemoExtensionEnabled(true));
    service->control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});
    auto app = startApp();
    ASSERT_TRUE(app);
    for (const char* line : {"platform: wayland session", "keys: gnome-shell", "insert: gnome-shell",
                             "clipboard: gnome-shell", "frontmost: atspi"})
        ASSERT_TRUE(app->waitForLog(QLatin1String(line))) << line << "\n" << app->logText().toStdString();
    ASSERT_TRUE(app->signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";

    // A GTK text field in front, with something on the clipboard.
    QProcess copy;
    copy.setProcessEnvironment(shell->clientEnvironment());
    copy.start(QStringLiteral("wl-copy"), {"--type", "text/plain;charset=utf-8"});
    copy.write("kept on the clipboard");
    copy.closeWriteChannel();
    copy.waitForFinished(5000);
    QProcess entry;
    entry.setProcessEnvironment(shell->clientEnvironment());
    entry.start(QStringLiteral("zenity"), {"--entry", "--title", "Notes", "--text", "Write here"});
    ASSERT_TRUE(entry.waitForStarted());
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(entry.processId(), tandemo::testing::isFocusedTextField))
        << "the GTK field never had focus";
    ASSERT_TRUE(processEventsUntil([&] { return shell->focusedProcess() == entry.processId(); }));

    // Right Alt held on the keyboard while the speech plays.
    const QString speech = sound->speechFile(QStringLiteral("Meet me at noon."));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_FALSE(records(app->pid())) << "the application records before the key is held";
    ASSERT_TRUE(shell->pressKey(KEY_RIGHTALT));
    ASSERT_TRUE(processEventsUntil([&] { return records(app->pid()); })) << "holding Right Alt started no recording\n"
                                                                         << app->logText().toStdString();
    ASSERT_TRUE(sound->playIntoMicrophone(speech));
    ASSERT_TRUE(shell->releaseKey(KEY_RIGHTALT));
    ASSERT_TRUE(app->waitForLog("insert → pasted", 30000)) << app->logText().toStdString();

    // The field shows the service's text, as a screen reader reads it.
    std::optional<QString> shown;
    EXPECT_TRUE(processEventsUntil([&] {
        const auto field = tandemo::testing::findOnScreen(entry.processId(), tandemo::testing::isFocusedTextField);
        shown = field ? field->text() : std::nullopt;
        return shown == u"Meet me at noon.";
    })) << "the field shows \""
        << shown.value_or(QString()).toStdString() << "\"\n"
        << app->logText().toStdString();
    // Nobody was asked: the field kept the focus, and no remote desktop started.
    EXPECT_EQ(shell->focusedProcess(), entry.processId());
    EXPECT_FALSE(app->logText().contains(QLatin1String("remote desktop"))) << app->logText().toStdString();
    // The previous clipboard comes back 0.6 s after the paste.
    EXPECT_TRUE(processEventsUntil([&] { return clipboard() == u"kept on the clipboard"; }, QDeadlineTimer(5000)))
        << clipboard().toStdString();
    entry.terminate();
    entry.waitForFinished(5000);
}

TEST_F(GnomeDictationEndToEnd, WithTheExtensionOffTheDesktopPortalServes) {
    ASSERT_TRUE(shell->setTandemoExtensionEnabled(false));
    auto app = startApp();
    ASSERT_TRUE(app);
    // The keys come as commands, or through the portal's shortcuts where a
    // backend on the machine offers them.
    for (const char* line : {"platform: wayland session", "insert: remote-desktop", "clipboard: qt"})
        EXPECT_TRUE(app->waitForLog(QLatin1String(line))) << line << "\n" << app->logText().toStdString();
    EXPECT_FALSE(app->logText().contains(QLatin1String("gnome-shell"))) << app->logText().toStdString();
    app.reset();
    EXPECT_TRUE(shell->setTandemoExtensionEnabled(true));
}

} // namespace
