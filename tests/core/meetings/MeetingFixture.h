#pragma once

#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingDetector.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingPanel.h"
#include "core/service/PendingMeeting.h"
#include "core/service/SessionStore.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeAudioProcessList.h"
#include "fakes/FakeAudioRecorder.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeIslandWindow.h"
#include "fakes/FakeMeetingUploadService.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSystemAudioSource.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"
#include "media/AacWriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace tandemo::meetingtest {

using namespace std::chrono_literals;

// `seconds` of a 440 Hz tone, 48 kHz mono, in 20 ms buffers.
inline std::vector<std::vector<float>> toneBuffers(double seconds, float amplitude = 0.5f) {
    std::vector<std::vector<float>> buffers;
    const int count = static_cast<int>(std::lround(seconds * 50));
    for (int b = 0; b < count; ++b) {
        std::vector<float> buffer(960);
        for (int i = 0; i < 960; ++i)
            buffer[i] = amplitude * float(std::sin(2 * std::numbers::pi * 440 * double(b * 960 + i) / 48000));
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// Writes `seconds` of tone as a meeting track (ADTS, 24 kHz mono).
inline void writeTrack(const QString& path, double seconds) {
    media::AacWriter writer;
    ASSERT_TRUE(writer.open(path.toStdString(), {24000, 1}, media::meetingTrackSettings).ok());
    std::vector<float> samples(static_cast<std::size_t>(std::lround(seconds * 24000)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 24000));
    ASSERT_TRUE(writer.write(samples).ok());
    ASSERT_TRUE(writer.finish().ok());
}

// The web view's cookies, set by the test. Every lookup gets its own copy.
class SessionCookies final : public CookieStore {
public:
    QCoro::Task<std::vector<Cookie>> allCookies() override {
        std::vector<Cookie> copy = m_cookies;
        co_return copy;
    }
    void add(Cookie cookie) {
        m_cookies.push_back(std::move(cookie));
        emit cookiesChanged();
    }

private:
    std::vector<Cookie> m_cookies;
};

// The meeting controller among fakes of everything it talks to; the real
// detector, calendar, panel, session store, capture and mixer.
class MeetingFixture : public ::testing::Test {
protected:
    static constexpr auto serviceHost = "127.0.0.1";

    MeetingFixture() {
        preferences.setValue(QStringLiteral("baseURL"), QStringLiteral("http://127.0.0.1:8765/"));
        microphone.status = Microphone::Authorization::authorized;
        systemAudio.format = {48000, 1};
    }

    MeetingController& controller() {
        if (!m_controller) {
            m_controller = std::make_unique<MeetingController>(MeetingController::Ports{
                session, detector, calendar, panel, microphone, recorders, systemAudio, uploads, workspace,
                preferences, paths, appInfo, clock, clock});
            m_controller->onNeedsSignIn = [this] { ++signInRequests; };
            m_controller->onOpenApp = [this] { ++openAppRequests; };
        }
        return *m_controller;
    }

    // The next launch: the controller is made anew on the same folders.
    void relaunch() { m_controller.reset(); }

    void signIn() { cookies.add(Cookie{QStringLiteral("session"), QStringLiteral("s3cret"), serviceHost, std::nullopt}); }

    // Lets work posted to the event loop and the virtual clock run.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            clock.runDue();
            QCoreApplication::processEvents();
        }
    }
    // Runs until `done` holds: mixing happens on a thread of its own.
    bool until(const std::function<bool()>& done) {
        return tandemo::testing::processEventsUntil([&] {
            clock.runDue();
            return done();
        });
    }

    // Plays `seconds` of tone into the running system-audio capture.
    void playSystemAudio(double seconds) {
        ASSERT_NE(systemAudio.last, nullptr);
        for (auto& buffer : toneBuffers(seconds)) systemAudio.last->deliver(std::move(buffer));
        systemAudio.last->drain();
    }

    QString root() const { return PendingMeeting::root(paths); }
    QStringList folders() const { return QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
    QStringList filesIn(const QString& folder) const {
        return QDir(QDir(root()).filePath(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    const island::State& shown() const { return panel.model().state(); }

    // A saved meeting with a stand-in recording.
    PendingMeeting addPending(const QString& title, int minutesAgo) {
        PendingMeeting meeting{QUuid::createUuid(), title, clock.now().addSecs(-60 * minutesAgo), 61.5, std::nullopt};
        meeting.save(paths);
        tandemo::testing::writeFile(meeting.audioFile(paths), "m4a bytes of " + title.toUtf8());
        return meeting;
    }

    // Makes the detector report `bundleID` as a call: seen at three polls two seconds apart.
    void startCall(const QString& bundleID = QStringLiteral("us.zoom.xos")) {
        processes.add(777, bundleID, true);
        clock.advance(6s);
    }
    void endCall() {
        processes.objects.clear();
        clock.advance(26s);
    }

    LogRecorder log;
    fakes::VirtualClock clock;
    fakes::FakePaths paths;
    fakes::FakePreferences preferences;
    fakes::FakeAppInfo appInfo;
    SessionCookies cookies;
    SessionStore session{cookies, preferences, clock, clock};
    fakes::FakeAudioProcessList processes;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    MeetingDetector detector{{processes, accessibility, workspace, appInfo, clock, clock}};
    fakes::FakeCalendarStore calendarStore;
    CalendarService calendar{{calendarStore, workspace, clock, clock}};
    fakes::FakeScreens screens;
    fakes::FakeIslandWindow window{clock};
    MeetingPanelController panel{{window, screens, clock, clock}};
    fakes::FakeMicrophone microphone;
    fakes::FakeAudioRecorderFactory recorders{clock};
    fakes::FakeSystemAudioSourceFactory systemAudio;
    fakes::FakeMeetingUploadService uploads{clock};
    int signInRequests = 0;
    int openAppRequests = 0;

private:
    std::unique_ptr<MeetingController> m_controller;
};

} // namespace tandemo::meetingtest
