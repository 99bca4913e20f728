// Dictation for real: the application with the PulseAudio, X11 and AT-SPI
// backends, a virtual microphone speaking through espeak-ng and the service in
// test mode. Holding Right Alt in a GTK text field and letting go puts the
// service's text into that field, and the clipboard is back afterwards.
#include "AppUnderTest.h"
#include "fakes/DesktopSession.h"
#include "fakes/PulseAudioFixture.h"
#include "fakes/ServiceProcess.h"
#include "fakes/TestSupport.h"

#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <X11/keysym.h>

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
    QThread::sleep(3);

    // Hold Right Alt while the microphone hears speech, then let go.
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    QProcess* speech = sound.startPlaying(tandemo::testing::PulseAudioFixture::microphoneInput,
                                          sound.speechFile(QStringLiteral("Meet me at noon.")));
    QThread::msleep(1500);
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    ASSERT_TRUE(app.waitForLog("insert → pasted", 30000)) << app.logText().toStdString();
    if (speech) speech->waitForFinished(5000);

    // The previous clipboard comes back 0.6 s after the paste.
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] { return clipboard() == u"kept on the clipboard"; },
                                                     QDeadlineTimer(5000)));
    desktop.typeChord({XK_Return}); // zenity prints the field and ends
    ASSERT_TRUE(entry.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("Meet me at noon."));
}

} // namespace
