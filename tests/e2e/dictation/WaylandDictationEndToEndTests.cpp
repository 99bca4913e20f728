// Dictation for real in a Wayland session: the application on a headless sway
// with the PulseAudio backends, the key commands a compositor binding runs,
// the data-control clipboard and the virtual keyboard, AT-SPI for the focused
// field, a virtual microphone speaking through espeak-ng and the service in
// test mode. Holding the dictation key (its press and release arriving as
// `tandemo --dictation-key` commands) in a GTK text field puts the service's
// text into that field, and the clipboard is back afterwards.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"
#include "fixtures/SwaySession.h"
#include "fakes/TestSupport.h"

#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using tandemo::testing::processEventsUntil;

// What another Wayland application pastes; empty when the clipboard is.
QString clipboard(const tandemo::testing::SwaySession& sway) {
    QProcess paste;
    paste.setProcessEnvironment(sway.clientEnvironment());
    paste.start(QStringLiteral("wl-paste"), {"--no-newline", "--type", "text/plain;charset=utf-8"});
    processEventsUntil([&] { return paste.state() == QProcess::NotRunning; }, QDeadlineTimer(5000));
    return QString::fromUtf8(paste.readAllStandardOutput());
}

void setClipboard(const tandemo::testing::SwaySession& sway, const QByteArray& text) {
    QProcess copy;
    copy.setProcessEnvironment(sway.clientEnvironment());
    copy.start(QStringLiteral("wl-copy"), {"--type", "text/plain;charset=utf-8"});
    copy.write(text);
    copy.closeWriteChannel();
    copy.waitForFinished(5000);
}

bool records(const tandemo::testing::PulseAudioFixture& sound, qint64 pid) {
    const std::optional<QByteArray> streams = sound.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    return streams && streams->contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
}

TEST(WaylandDictationEndToEnd, HoldingTheKeyThroughItsCommandsInAGtkFieldOnSwayPastesTheServicesText) {
    tandemo::testing::DesktopSession bus(
        tandemo::testing::DesktopSession::Options{.xServer = false, .windowManager = false, .accessibilityBus = true});
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    tandemo::testing::SwaySession sway(tandemo::testing::swayFloatingPanelRules);
    ASSERT_TRUE(sway.isRunning()) << sway.error().toStdString();
    tandemo::testing::PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});

    tandemo::testing::AppUnderTest app(bus, sway, service);
    app.setPreference(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
    app.setPreference(QStringLiteral("setupShown"), true);
    app.setPreference(QStringLiteral("meetings.detect"), false);
    ASSERT_TRUE(app.start());
    // The session's backends, named once in the log at launch.
    for (const char* line : {"platform: wayland session", "keys: command", "insert: virtual-keyboard",
                             "clipboard: data-control", "frontmost: atspi"})
        ASSERT_TRUE(app.waitForLog(QLatin1String(line))) << line << "\n" << app.logText().toStdString();

    // Sign in inside the web application, typing on the seat's keyboard.
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";

    // A GTK text field in front, with something on the clipboard.
    setClipboard(sway, "kept on the clipboard");
    QProcess entry;
    entry.setProcessEnvironment(sway.clientEnvironment());
    entry.start(QStringLiteral("zenity"), {"--entry", "--title", "Notes", "--text", "Write here"});
    ASSERT_TRUE(entry.waitForStarted());
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(entry.processId(), tandemo::testing::isFocusedTextField))
        << "the GTK field never had focus";
    ASSERT_TRUE(processEventsUntil([&] {
        const auto windows = tandemo::testing::windowsOf(app.pid());
        return std::none_of(windows.begin(), windows.end(), [](const tandemo::testing::AccessibleElement& window) {
            return window.has(tandemo::testing::AccessibleElement::State::active);
        });
    })) << "the application's window kept focus";

    // The compositor's bindings run the commands as the key goes down and up.
    const QString speech = sound.speechFile(QStringLiteral("Meet me at noon."));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_FALSE(records(sound, app.pid())) << "the application records before the key is held";
    ASSERT_EQ(app.runLaunch({QStringLiteral("--dictation-key"), QStringLiteral("press")}), 0);
    ASSERT_TRUE(processEventsUntil([&] { return records(sound, app.pid()); }))
        << "the press command started no recording\n" << app.logText().toStdString();
    ASSERT_TRUE(sound.playIntoMicrophone(speech));
    ASSERT_EQ(app.runLaunch({QStringLiteral("--dictation-key"), QStringLiteral("release")}), 0);
    ASSERT_TRUE(app.waitForLog("insert → pasted", 30000)) << app.logText().toStdString();

    // The field shows the service's text, as a screen reader reads it.
    std::optional<QString> shown;
    EXPECT_TRUE(processEventsUntil([&] {
        const auto field = tandemo::testing::findOnScreen(entry.processId(), tandemo::testing::isFocusedTextField);
        shown = field ? field->text() : std::nullopt;
        return shown == u"Meet me at noon.";
    })) << "the field shows \"" << shown.value_or(QString()).toStdString() << "\"\n"
        << app.logText().toStdString();
    // The previous clipboard comes back 0.6 s after the paste.
    EXPECT_TRUE(processEventsUntil([&] { return clipboard(sway) == u"kept on the clipboard"; }, QDeadlineTimer(5000)))
        << clipboard(sway).toStdString();
    ASSERT_TRUE(sway.type(QStringLiteral("\n"))); // zenity prints the field and ends
    ASSERT_TRUE(entry.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("Meet me at noon."));
}

TEST(WaylandDictationEndToEnd, AKeyCommandFailsWithoutARunningInstanceOrWithAnUnknownWord) {
    tandemo::testing::DesktopSession bus(
        tandemo::testing::DesktopSession::Options{.xServer = false, .windowManager = false, .accessibilityBus = false});
    tandemo::testing::ServiceProcess service;
    tandemo::testing::AppUnderTest app(bus, service);
    EXPECT_EQ(app.runLaunch({QStringLiteral("--dictation-key"), QStringLiteral("press")}), 1);
    EXPECT_EQ(app.runLaunch({QStringLiteral("--dictation-key"), QStringLiteral("hold")}), 2);
    EXPECT_EQ(app.runLaunch({QStringLiteral("--dictation-key")}), 2);
}

} // namespace
