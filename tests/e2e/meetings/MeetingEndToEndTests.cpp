// Meetings for real: the application with the PulseAudio, X11 and AT-SPI
// backends against the service in test mode. A call application starts using
// the microphone; the island offers to transcribe it and a click on
// "Transcribe" records the user's voice and the call's; when the call ends the
// meeting ends by itself, is mixed, uploaded, and the island says so. Later a
// click on "Not now" turns an offer down, and a recording started from the tray
// stops from the tray's "Stop & Transcribe" item.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "DecodedAudio.h"
#include "UserDesktop.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace std::chrono_literals;
using tandemo::testing::AccessibleElement;
using tandemo::testing::screenshot;
using tandemo::testing::withRoleAndName;

// A call application as the sound server sees it: a copy of pacat named
// "zoom" (the server reports the binary's own name, so not a link) recording
// from the microphone until it is stopped.
class CallApp {
public:
    // Copies pacat into the folder as "zoom" only when no such file exists yet, then adds owner
    // execute to whatever permissions the copy got, so the sound server reports a process named
    // "zoom".
    explicit CallApp(const QString& folder) : m_binary(folder + QStringLiteral("/zoom")) {
        if (!QFile::exists(m_binary)) {
            QFile::copy(QStringLiteral("/usr/bin/pacat"), m_binary);
            QFile::setPermissions(m_binary, QFile::permissions(m_binary) | QFileDevice::ExeOwner);
        }
    }
    // Hanging up on destruction means a test that stops at a failed assertion still leaves no
    // recorder holding the microphone.
    ~CallApp() { hangUp(); }
    CallApp(const CallApp&) = delete;
    CallApp& operator=(const CallApp&) = delete;

    // Records from the fixture's microphone into call.wav beside the binary; the result only says
    // the process started, not that the sound server opened its stream. After hangUp the same
    // object can start again, as the test does for its second call.
    bool start() {
        m_process.start(m_binary,
                        {QStringLiteral("--record"),
                         QStringLiteral("--device=") + tandemo::testing::PulseAudioFixture::microphone,
                         QStringLiteral("--file-format=wav"), QFileInfo(m_binary).dir().filePath("call.wav")});
        return m_process.waitForStarted();
    }
    void hangUp() {
        // A no-op when nothing runs, so the test's own hangUp followed by the destructor's is
        // harmless.
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        // SIGTERM first; pacat gets 3 s to stop before SIGKILL, and the second wait reaps the
        // killed process.
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QString m_binary;
    QProcess m_process;
};

// The uploads the service completed, by their identifiers, oldest first.
QStringList completedUploads(tandemo::testing::ServiceProcess& service) {
    // Reads every request the service logged and keeps the POSTs to /api/uploads/<id>/complete, in
    // the service's own order.
    QStringList uploads;
    const QJsonArray requests = service.control("GET", QStringLiteral("/_test/requests"))["requests"].toArray();
    for (const QJsonValue& request : requests) {
        const QString path = request["path"].toString();
        // section(u'/', 3, 3) takes the fourth '/'-separated field: "/api/uploads/abc/complete"
        // splits into "", "api", "uploads", "abc", "complete", giving "abc".
        if (request["method"].toString() == u"POST" && path.startsWith(u"/api/uploads/") && path.endsWith(u"/complete"))
            uploads << path.section(u'/', 3, 3);
    }
    return uploads;
}

// How strongly `samples` carry a tone of `frequency` (Goertzel's power, per sample).
double tonePower(const std::vector<float>& samples, int sampleRate, double frequency) {
    // Goertzel's recurrence: with a 48000 Hz rate and 1000 Hz, 2·cos(2π/48) ≈ 1.983. Only the last
    // two states are needed to get the power at that one frequency.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // Dividing by N² keeps a longer mix from scoring higher just by length; an empty buffer gives
    // 0 instead of dividing by zero.
    return samples.empty() ? 0 : power / double(samples.size()) / double(samples.size());
}

bool isIslandText(const AccessibleElement& element, const QString& text) {
    // Requiring the label role keeps a button or window that happens to share the text from
    // counting as the island's message.
    return element.name() == text && element.role() == u"label";
}

TEST(MeetingEndToEnd, ACallIsTranscribedFromTheIslandAndAManualRecordingStopsFromTheTray) {
    tandemo::testing::DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    tandemo::testing::PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    tandemo::testing::TrayHost tray;
    ASSERT_TRUE(tray.isRunning());
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    tandemo::testing::ShownPopupMenus popupMenus;
    QTemporaryDir folder;
    CallApp call(folder.path());

    tandemo::testing::AppUnderTest app(desktop, service);
    app.setPreference(QStringLiteral("setupShown"), true);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog("app: launching")) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";

    // The user's voice (a low tone into the microphone) and the other side of
    // the call (a high one from the speakers), told apart in the mix.
    constexpr double voice = 330, otherSide = 1760;
    const QString voiceFile = sound.toneFile(3.0, voice, 0.5);
    const QString otherSideFile = sound.toneFile(3.0, otherSide, 0.5, 2);

    {
        SCOPED_TRACE("a detected call, transcribed from the island");
        ASSERT_TRUE(call.start());
        ASSERT_TRUE(app.clickButton(QStringLiteral("Transcribe"), QDeadlineTimer(30000)))
            << "the island never offered to transcribe the call";
        // The detected origin in the log shows the recording began from the island's offer; the
        // next line checks that it took both the microphone and the system sound.
        ASSERT_TRUE(app.waitForLog(QStringLiteral("origin=detected"), 15000)) << app.logText().toStdString();
        EXPECT_TRUE(app.logText().contains(QStringLiteral("mic=true system=true")));
        sound.startPlaying(tandemo::testing::PulseAudioFixture::microphoneInput, voiceFile);
        sound.startPlaying(tandemo::testing::PulseAudioFixture::speakers, otherSideFile);
        // 3.5 s outlasts both 3 s tones, so each plays completely while the meeting records before
        // the call ends.
        tandemo::testing::pause(3500ms);
        screenshot(QStringLiteral("meeting-recording"));

        call.hangUp();
        // The long deadline covers the app noticing the call is gone, its wait, the mixing and the
        // upload, after which the island shows the sent message.
        ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(
            app.pid(), [](const AccessibleElement& e) { return isIslandText(e, QStringLiteral("Sent to Tandemo")); },
            QDeadlineTimer(90000)))
            << "the meeting did not end by itself and reach the service\n"
            << app.logText().toStdString() << "shown:\n"
            << tandemo::testing::shownElements(app.pid()).toStdString();
        screenshot(QStringLiteral("meeting-sent"));

        const QStringList uploads = completedUploads(service);
        // Exactly one completed upload here, so uploads.front() is this meeting's audio.
        ASSERT_EQ(uploads.size(), 1) << "the service holds one meeting";
        const tandemo::testing::ServiceProcess::Reply audio =
            service.request("GET", QStringLiteral("/_test/uploads/") + uploads.front());
        ASSERT_EQ(audio.status, 200);
        const QString meetingFile = folder.filePath(QStringLiteral("meeting.m4a"));
        tandemo::testing::writeFile(meetingFile, audio.body);
        const tandemo::testing::DecodedAudio mix = tandemo::testing::decodeAudio(meetingFile.toStdString());
        ASSERT_TRUE(mix.opened);
        // Over 25 s even though the tones last 3 s: the mix spans from the click to the hang-up
        // plus the wait the app keeps after the call ends.
        EXPECT_GT(mix.seconds(), 25.0) << "from the click to the end of the call, and its wait";
        const double background = tonePower(mix.samples, mix.sampleRate, 1000);
        EXPECT_GT(tonePower(mix.samples, mix.sampleRate, voice), 100 * background) << "the user's voice is missing";
        EXPECT_GT(tonePower(mix.samples, mix.sampleRate, otherSide), 100 * background) << "the call's side is missing";
    }

    {
        SCOPED_TRACE("an offer turned down, then a recording from the tray");
        // The same call starts again to trigger a second offer, which this time is declined.
        ASSERT_TRUE(call.start());
        ASSERT_TRUE(app.clickButton(QStringLiteral("Not now"), QDeadlineTimer(30000)))
            << "the island never offered to transcribe the call";
        // After "Not now" the offer's Transcribe button must leave the screen within
        // processEventsUntil's default deadline.
        EXPECT_TRUE(tandemo::testing::processEventsUntil([&] {
            return !tandemo::testing::findOnScreen(app.pid(), withRoleAndName("push button", "Transcribe"));
        })) << "the offer stayed";

        // The icon's rectangle is read once and reused for the second click, which relies on the
        // tray not moving it.
        const std::optional<QRect> icon = tray.iconOf(desktop, app.pid());
        ASSERT_TRUE(icon) << "no icon of the application in the tray";
        ASSERT_TRUE(desktop.click(icon->center().x(), icon->center().y()));
        std::optional<AccessibleElement> menu = popupMenus.next(app.pid(), QDeadlineTimer(10000));
        ASSERT_TRUE(menu);
        std::optional<AccessibleElement> start = menu->child(QStringLiteral("Transcribe a Meeting"));
        ASSERT_TRUE(start);
        ASSERT_TRUE(tandemo::testing::clickOn(desktop, *start));
        // The manual origin distinguishes this tray-started recording from the detected one
        // earlier.
        ASSERT_TRUE(app.waitForLog(QStringLiteral("origin=manual"), 15000)) << app.logText().toStdString();
        sound.startPlaying(tandemo::testing::PulseAudioFixture::microphoneInput, voiceFile);
        tandemo::testing::pause(6s);

        ASSERT_TRUE(desktop.click(icon->center().x(), icon->center().y()));
        menu = popupMenus.next(app.pid(), QDeadlineTimer(10000));
        ASSERT_TRUE(menu);
        std::optional<AccessibleElement> stop;
        // Takes the last item whose name starts with "Stop ", so the check below can report the
        // actual label when it lacks the expected "Stop & Transcribe" prefix.
        for (const AccessibleElement& item : menu->children())
            if (item.name().startsWith(u"Stop ")) stop = item;
        ASSERT_TRUE(stop) << "the menu offers no way to stop";
        EXPECT_TRUE(stop->name().startsWith(QStringLiteral("Stop & Transcribe “"))) << stop->name().toStdString();
        screenshot(QStringLiteral("tray-stop-and-transcribe"));
        ASSERT_TRUE(tandemo::testing::clickOn(desktop, *stop));
        EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
            app.pid(), [](const AccessibleElement& e) { return isIslandText(e, QStringLiteral("Sent to Tandemo")); },
            QDeadlineTimer(60000)))
            << app.logText().toStdString();
        // Two uploads: the detected meeting from before plus this manual one; the declined offer
        // added none.
        EXPECT_EQ(completedUploads(service).size(), 2);
        // The call keeps running through the manual recording and is only ended now, after the
        // second upload is counted.
        call.hangUp();
    }
}

} // namespace
