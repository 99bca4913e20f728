// Dictation for real: the application with the PulseAudio, X11 and AT-SPI
// backends, a virtual microphone speaking through espeak-ng and the service in
// test mode. Holding Right Alt in a GTK text field and letting go puts the
// service's text into that field, and the clipboard is back afterwards.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "UserDesktop.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QJsonObject>
#include <QProcess>

#include <X11/keysym.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QString clipboard() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    xclip.waitForFinished(3000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void setClipboard(const QByteArray& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard"});
    xclip.write(text);
    xclip.closeWriteChannel();
    xclip.waitForFinished(3000);
}

TEST(DictationEndToEnd, HoldingRightAltInAGtkFieldTypesTheServicesText) {
    tandemo::testing::DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    tandemo::testing::PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});

    tandemo::testing::AppUnderTest app(desktop, service);
    app.setPreference(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
    app.setPreference(QStringLiteral("setupShown"), true);
    app.setPreference(QStringLiteral("meetings.detect"), false);
    ASSERT_TRUE(app.start());

    // Sign in inside the web application, as a user does.
    ASSERT_TRUE(app.waitForLog("app: launching")) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";

    // A GTK text field in front, with something on the clipboard.
    setClipboard("kept on the clipboard");
    QProcess entry;
    entry.start(QStringLiteral("zenity"), {"--entry", "--title", "Notes", "--text", "Write here"});
    ASSERT_TRUE(entry.waitForStarted());
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(entry.processId(), tandemo::testing::isFocusedTextField))
        << "the GTK field never had focus";
    // Keys go to the application's own window while it has focus; the whole
    // desktop's keys count once it has seen its window lose focus.
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] {
        const auto windows = tandemo::testing::windowsOf(app.pid());
        return std::none_of(windows.begin(), windows.end(), [](const tandemo::testing::AccessibleElement& window) {
            return window.has(tandemo::testing::AccessibleElement::State::active);
        });
    })) << "the application's window kept focus";

    // Hold Right Alt; once the application records, the microphone hears the
    // speech; then let go.
    const QString speech = sound.speechFile(QStringLiteral("Meet me at noon."));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_FALSE(tandemo::testing::recordsFromSoundServer(sound, app.pid()))
        << "the application records before the key is held";
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] {
        return tandemo::testing::recordsFromSoundServer(sound, app.pid());
    })) << "holding Right Alt started no recording";
    ASSERT_TRUE(sound.playIntoMicrophone(speech));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    ASSERT_TRUE(app.waitForLog("insert → pasted", 30000)) << app.logText().toStdString();

    // The field shows the service's text (the log line comes before the paste).
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] {
        const auto field = tandemo::testing::findOnScreen(entry.processId(), tandemo::testing::isFocusedTextField);
        return field && field->text() == u"Meet me at noon.";
    })) << app.logText().toStdString();
    // The previous clipboard comes back 0.6 s after the paste.
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] { return clipboard() == u"kept on the clipboard"; },
                                                     QDeadlineTimer(5000)));
    desktop.typeChord({XK_Return}); // zenity prints the field and ends
    ASSERT_TRUE(entry.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("Meet me at noon."));
}

} // namespace
