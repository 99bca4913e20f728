// A Tandemo stand-in for the crash test: records a meeting through the fake
// system-audio source into the real recording folder, stops it after a while
// and kills itself with SIGKILL at the moment it was told, whatever it is
// doing then (recording, mixing, saving).
//
//   meeting_crash_child <application support folder> <stop after ms> <kill after ms>
//
// Prints "recording" once a second of audio has been captured.

#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingDetector.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingPanel.h"
#include "core/service/SessionStore.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeAudioProcessList.h"
#include "fakes/FakeAudioRecorder.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeCookieStore.h"
#include "fakes/FakeIslandWindow.h"
#include "fakes/FakeMeetingUploadService.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSystemAudioSource.h"
#include "fakes/FakeWorkspace.h"
#include "platform/Paths.h"
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <numbers>
#include <thread>

using namespace tandemo;

namespace {

// Gives the controller a Paths rooted at the folder passed as the first argument, so recordings
// land where the parent test looks; logs, Downloads and tmp are subfolders of it, and only the
// executable path comes from elsewhere.
class FolderPaths final : public Paths {
public:
    explicit FolderPaths(QString support) : m_support(std::move(support)) {}
    QString applicationSupport() const override { return m_support; }
    QString logs() const override { return m_support + QStringLiteral("/logs"); }
    QString downloads() const override { return m_support + QStringLiteral("/Downloads"); }
    QString temporary() const override { return m_support + QStringLiteral("/tmp"); }
    QString executable() const override { return QCoreApplication::applicationFilePath(); }

private:
    QString m_support;
};

// Returns buffer number `index` of a continuous 330 Hz tone at 48 kHz mono: 960 samples are 20 ms,
// and the phase starts at sample index*960, so consecutive buffers join seamlessly; index 50, for
// instance, starts at sample 48000, one second in.
std::vector<float> toneBuffer(long long index) {
    std::vector<float> buffer(960);
    for (int i = 0; i < 960; ++i)
        buffer[i] = 0.4f * float(std::sin(2 * std::numbers::pi * 330 * double(index * 960 + i) / 48000));
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A wrong argument count exits with 2 before anything is recorded; the parent then sees a
    // normal exit rather than the CrashExit it requires.
    if (argc != 4) return 2;
    const int stopAfterMs = std::atoi(argv[2]);
    const int killAfterMs = std::atoi(argv[3]);

    QtClock clock;
    QtScheduler scheduler;
    FolderPaths paths(QString::fromLocal8Bit(argv[1]));
    fakes::FakePreferences preferences;
    // With meetings.detect off, the recording is begun explicitly by the startManually call below.
    preferences.setValue(QStringLiteral("meetings.detect"), false);
    fakes::FakeAppInfo appInfo;
    fakes::FakeCookieStore cookies;
    SessionStore session(cookies, preferences, clock, scheduler);
    fakes::FakeAudioProcessList processes;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    MeetingDetector detector({processes, accessibility, workspace, appInfo, clock, scheduler});
    fakes::FakeCalendarStore calendarStore;
    CalendarService calendar({calendarStore, workspace, clock, scheduler});
    fakes::FakeScreens screens;
    fakes::FakeIslandWindow window(scheduler);
    MeetingPanelController panel({window, screens, clock, scheduler});
    fakes::FakeMicrophone microphone;
    // With the microphone denied, the system-audio source is the capture this child feeds, and the
    // parent test checks only system.aac among the raw tracks.
    microphone.status = Microphone::Authorization::denied;
    fakes::FakeAudioRecorderFactory recorders(scheduler);
    fakes::FakeSystemAudioSourceFactory systemAudio;
    fakes::FakeMeetingUploadService uploads(scheduler);
    MeetingController controller({session, detector, calendar, panel, microphone, recorders, systemAudio, uploads,
                                  workspace, preferences, paths, appInfo, clock, scheduler});
    controller.start();
    controller.startManually();
    fakes::FakeSystemAudioSource* source = systemAudio.last;
    // Exit code 3 if the manual start made no system-audio source or did not reach the recording
    // phase; both count as a failed setup for the parent.
    if (!source || controller.phase().kind != MeetingController::Phase::recording) return 3;

    long long fed = 0;
    // Fifty 20 ms buffers are one second of audio, delivered and drained before "recording" is
    // printed; the flush matters because SIGKILL discards anything still buffered in stdout.
    for (; fed < 50; ++fed) source->deliver(toneBuffer(fed));
    source->drain();
    std::puts("recording");
    std::fflush(stdout);

    // Audio keeps coming at four times real time until the recording stops.
    std::atomic<bool> feeding{true};
    // Delivers 20 ms of tone every 5 ms, which is four times real time; it keeps incrementing
    // `fed`, so the tone continues from where the first second ended.
    std::thread feeder([&] {
        while (feeding.load()) {
            source->deliver(toneBuffer(fed++));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Runs on the event loop: clearing the flag and joining the feeder first ensures no deliver
    // call overlaps or follows controller.stop().
    ScheduledWork stop = scheduler.after(Duration(stopAfterMs), [&] {
        feeding = false;
        feeder.join();
        controller.stop();
    });
    // SIGKILL cannot be caught, so the process ends with no cleanup at whatever point it has
    // reached; with both delays random, the kill can come before the stop (mid-capture) or after
    // it (mid-mix or mid-save).
    ScheduledWork kill = scheduler.after(Duration(killAfterMs), [] { ::raise(SIGKILL); });
    // The event loop runs the two scheduled callbacks; the parent expects the process to end by
    // the signal.
    return app.exec();
}
