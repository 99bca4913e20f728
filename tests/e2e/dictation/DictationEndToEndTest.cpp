// Dictation for real: the application with the PulseAudio, X11 and AT-SPI
// backends, a virtual microphone speaking through espeak-ng and the service in
// test mode. Holding Right Alt in a GTK text field and letting go puts the
// service's text into that field, and the clipboard is back afterwards.
#include "fakes/DesktopSession.h"
#include "fakes/PulseAudioFixture.h"
#include "fakes/ServiceProcess.h"
#include "fakes/TestSupport.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

tandemo::testing::DesktopSession* desktop = nullptr;

class DictationEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop = new tandemo::testing::DesktopSession(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }

    QString logText() const { return QString::fromUtf8(tandemo::testing::readFile(home.filePath("state/tandemo/Tandemo.log"))); }
    bool waitForLog(const QString& line, int milliseconds = 60000) {
        return tandemo::testing::processEventsUntil([&] { return logText().contains(line); }, QDeadlineTimer(milliseconds));
    }
    void type(const QString& text) {
        for (QChar c : text) {
            if (c == u'@') desktop->typeChord({XK_Shift_L, XK_2});
            else desktop->typeChord({c.unicode()});
        }
    }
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

    QTemporaryDir home;
};

TEST_F(DictationEndToEnd, HoldingRightAltInAGtkFieldTypesTheServicesText) {
    ASSERT_TRUE(desktop->isRunning()) << desktop->error().toStdString();
    tandemo::testing::PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});

    tandemo::xdg::JsonFilePreferences preferences(home.filePath("config/tandemo/defaults.json"));
    preferences.setValue(QStringLiteral("baseURL"), service.baseUrl().toString());
    preferences.setValue(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
    preferences.setValue(QStringLiteral("setupShown"), true);
    preferences.setValue(QStringLiteral("meetings.detect"), false);

    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_STATE_HOME", home.filePath("state"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the tests run as root
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TANDEMO_APP_BINARY));
    ASSERT_TRUE(app.waitForStarted());

    // Sign in inside the web application, as a user does.
    ASSERT_TRUE(waitForLog("app: launching")) << logText().toStdString();
    QThread::sleep(5);
    type(QStringLiteral("ada@example.org"));
    desktop->typeChord({XK_Return});
    QThread::sleep(2);

    // A GTK text field in front, with something on the clipboard.
    setClipboard("kept on the clipboard");
    QProcess entry;
    entry.start(QStringLiteral("zenity"), {"--entry", "--title", "Notes", "--text", "Write here"});
    ASSERT_TRUE(entry.waitForStarted());
    QThread::sleep(3);

    // Hold Right Alt while the microphone hears speech, then let go.
    ASSERT_TRUE(desktop->sendKey(XK_Alt_R, true));
    QProcess* speech = sound.startPlaying(tandemo::testing::PulseAudioFixture::microphoneInput,
                                          sound.speechFile(QStringLiteral("Meet me at noon.")));
    QThread::msleep(1500);
    ASSERT_TRUE(desktop->sendKey(XK_Alt_R, false));
    ASSERT_TRUE(waitForLog("insert → pasted", 30000)) << logText().toStdString();
    if (speech) speech->waitForFinished(5000);

    // The previous clipboard comes back 0.6 s after the paste.
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] { return clipboard() == u"kept on the clipboard"; },
                                                     QDeadlineTimer(5000)));
    desktop->typeChord({XK_Return}); // zenity prints the field and ends
    ASSERT_TRUE(entry.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("Meet me at noon."));

    app.terminate();
    app.waitForFinished(5000);
}

} // namespace
