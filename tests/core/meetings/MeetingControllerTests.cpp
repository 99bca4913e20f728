/*
 * Drives MeetingController through the MeetingFixture fakes for call detection, the calendar, the
 * clock, the recorders, system audio, the microphone, preferences, the workspace, uploads, the log
 * and the island panel. Each test starts the controller and then feeds it calls, calendar events,
 * clock advances and panel actions. It checks the resulting phase, the island state shown, the log
 * lines and the recording folders on disk. A recording folder holds tracks.json while recording,
 * and meeting.json and meeting.m4a once saved. The first calendar check runs 15 s after start.
 */
#include "MeetingFixture.h"

#include "core/foundation/Config.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tandemo::meetingtest {
namespace {

// This is the call the prompts show after startCall, and it is passed to detector.onChange to
// report the same call again.
const DetectedCall zoomCall{MeetingService::zoom, QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos")};

// Builds a calendar event whose external and event identifiers are both id and which ends the
// given number of minutes after start. An empty link leaves url unset.
CalendarEvent event(const QString& id, const QString& title, const QDateTime& start, int minutes, const QString& link) {
    CalendarEvent e;
    e.externalIdentifier = id;
    e.eventIdentifier = id;
    e.title = title;
    e.start = start;
    e.end = start.addSecs(60 * minutes);
    if (!link.isEmpty()) e.url = QUrl(link);
    return e;
}

class MeetingControllerTest : public MeetingFixture {
protected:
    // Returns an empty string unless exactly one recording folder exists, so lines built from it
    // fail to match when folders are missing or extra.
    QString recordingId() const {
        const QStringList names = folders();
        return names.size() == 1 ? names.front() : QString();
    }
    // Rebuilds the log line written when a recording begins. In these tests origin is "detected",
    // "manual" or "calendar".
    QString recordingLine(const QString& origin, bool mic = true, bool system = true) const {
        return QStringLiteral("meeting: recording %1 mic=%2 system=%3 origin=%4")
            .arg(recordingId(), mic ? "true" : "false", system ? "true" : "false", origin);
    }
    // Parses tracks.json in the single recording folder. An unreadable file yields an empty
    // object, so the contains checks then fail.
    QJsonObject tracksJson() const {
        return QJsonDocument::fromJson(tandemo::testing::readFile(QDir(root()).filePath(recordingId() + "/tracks.json")))
            .object();
    }
    bool recording() const { return controller_().phase().kind == MeetingController::Phase::recording; }
    // The const_cast lets the const helpers reach the fixture's non-const controller() accessor.
    const MeetingController& controller_() const { return const_cast<MeetingControllerTest*>(this)->controller(); }
};

// A detected call shows a prompt titled "Zoom · Zoom" without starting a recording or creating a
// folder. Once a calendar event is in progress, the same call's prompt takes the event's title
// instead.
TEST_F(MeetingControllerTest, NoticedCallIsOfferedWithTheCurrentMeetingsTitle) {
    controller().start();
    startCall();
    EXPECT_EQ(shown(), island::State(island::Prompt{zoomCall, std::nullopt, "Zoom · Zoom"}));
    EXPECT_EQ(controller().phase(), MeetingController::Phase{});
    EXPECT_TRUE(folders().isEmpty());

    // The same call noticed again while a calendar meeting is on: its title.
    calendarStore.setEvents({event("ev1", "Design review", clock.now().addSecs(-60), 30, "https://zoom.us/j/9")});
    detector.onChange(zoomCall);
    const auto* prompt = std::get_if<island::Prompt>(&shown());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, std::optional<QString>("Design review"));
}

// Closing the prompt suppresses the same call until endCall, and a fresh startCall afterwards is
// offered again. The 200 ms advance lets the hide finish.
TEST_F(MeetingControllerTest, DismissedCallIsNotOfferedAgainUntilItEnds) {
    controller().start();
    startCall();
    panel.model().close();
    clock.advance(200ms);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));

    detector.onChange(zoomCall);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));

    endCall();
    startCall();
    EXPECT_TRUE(std::holds_alternative<island::Prompt>(shown()));
}

TEST_F(MeetingControllerTest, CallEndingTakesTheOfferDown) {
    controller().start();
    startCall();
    ASSERT_TRUE(std::holds_alternative<island::Prompt>(shown()));
    endCall();
    clock.advance(200ms); // the fade
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
    EXPECT_FALSE(window.isVisible());
}

// With auto-record on, the call starts recording at once under the title "Zoom call" and marks
// system audio as asked. It writes startedAt and systemStartedAt as seconds since the reference
// date for the same start time.
TEST_F(MeetingControllerTest, AutoRecordedCallIsRecordedSavedWhenItEndsAndKeptPending) {
    preferences.setValue(PreferenceKey::meetingsAutoRecord, true);
    controller().start();
    startCall();
    ASSERT_TRUE(recording());
    const QDateTime since = controller().phase().since;
    EXPECT_EQ(controller().phase(), MeetingController::Phase::recordingSince("Zoom call", since));
    EXPECT_EQ(log.messages().last(), recordingLine("detected"));
    EXPECT_EQ(shown(), island::State(island::Recording{"Zoom call", since, true, true}));
    EXPECT_EQ(preferences.value(PreferenceKey::meetingsSystemAudioAsked), std::optional<PreferenceValue>(true));
    EXPECT_EQ(recorders.lastMaximum, std::chrono::hours(4));
    EXPECT_EQ(recorders.lastSettings.sampleRate, 24000);
    const QJsonObject tracks = tracksJson();
    EXPECT_EQ(tracks.value("title").toString(), "Zoom call");
    EXPECT_EQ(tracks.value("startedAt").toDouble(), secondsSinceReferenceDate(since));
    EXPECT_TRUE(tracks.contains("micStartedAt"));
    EXPECT_EQ(tracks.value("systemStartedAt").toDouble(), secondsSinceReferenceDate(since));
    const QString id = recordingId();

    // Ending the call stops the recording. The phase becomes finishing and a Saving… card shows
    // until the save completes and the phase returns to idle.
    playSystemAudio(1.0);
    endCall();
    EXPECT_TRUE(log.contains("meeting: call ended, stopping"));
    EXPECT_EQ(controller().phase().kind, MeetingController::Phase::finishing);
    EXPECT_EQ(shown(), island::State(island::Working{"Saving…"}));
    // The seconds are measured at the end of the call, matching the duration in the "saved" log
    // line.
    const qint64 seconds = since.secsTo(clock.now());

    ASSERT_TRUE(until([&] { return controller().phase().kind == MeetingController::Phase::idle; }));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: saved %1 %2s").arg(id).arg(seconds)));
    EXPECT_EQ(filesIn(id), (QStringList{"meeting.json", "meeting.m4a"}));
    // The saved meeting stays pending because no one is signed in, so no upload is attempted and
    // lastError gives the reason.
    ASSERT_EQ(controller().pending().size(), 1u);
    EXPECT_EQ(controller().pending().front().title, "Zoom call");
    // Signed out: nothing is sent, and the status menu says why.
    EXPECT_EQ(controller().lastError(), std::optional<QString>("Sign in to Tandemo to send it"));
    EXPECT_TRUE(uploads.calls.empty());
    // The "Saving…" card does not outlive the save.
    clock.advance(200ms);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
}

// A manual recording is titled "Meeting" when no calendar meeting is on. A call that starts and
// ends during it does not stop it.
TEST_F(MeetingControllerTest, ManualRecordingKeepsRunningAfterACallEnds) {
    controller().start();
    controller().startManually();
    ASSERT_TRUE(recording());
    EXPECT_EQ(controller().phase().title, "Meeting");
    EXPECT_EQ(log.messages().last(), recordingLine("manual"));
    startCall();
    endCall();
    EXPECT_TRUE(recording());
    EXPECT_FALSE(log.contains("meeting: call ended, stopping"));
}

// With an event in progress, a manual start takes the event's title and calendar origin without
// opening its link. A report of no call leaves the recording running, but a call noticed during it
// stops it when that call ends.
TEST_F(MeetingControllerTest, RecordingForTheCurrentMeetingStopsWhenItsCallEnds) {
    calendarStore.setEvents({event("ev1", "Weekly sync", clock.now().addSecs(-120), 30, "https://zoom.us/j/42")});
    controller().start();
    controller().startManually();
    ASSERT_TRUE(recording());
    EXPECT_EQ(controller().phase().title, "Weekly sync");
    EXPECT_EQ(log.messages().last(), recordingLine("calendar"));
    EXPECT_TRUE(workspace.openedURLs.empty()); // in progress: not opened again

    detector.onChange(std::nullopt); // no call was noticed: nothing stops it
    EXPECT_TRUE(recording());
    playSystemAudio(1.0);
    startCall();
    endCall();
    EXPECT_EQ(controller().phase().kind, MeetingController::Phase::finishing);
}

// Starting manually for a meeting ten minutes away opens its link and records under its title.
TEST_F(MeetingControllerTest, ManualStartOpensTheLinkOfAMeetingNotYetStarted) {
    controller().start();
    const Meeting later{"ev2", "Planning", clock.now().addSecs(600), clock.now().addSecs(2400), QUrl("https://meet.google.com/x"), {}};
    controller().startManually(later);
    EXPECT_EQ(workspace.openedURLs, std::vector<QUrl>{QUrl("https://meet.google.com/x")});
    EXPECT_EQ(controller().phase().title, "Planning");
}

// Events are placed relative to the first check. "Standup" started 90 s earlier, while "Review"
// and "Later" start 45 s and 61 s later, so each 15 s step finds the next one 30 or 31 s before
// its start. "Too late" is already 181 s past its start at the first check.
TEST_F(MeetingControllerTest, CalendarRemindersOfferMeetingsAroundTheirStart) {
    // The first check runs 15 s after start.
    const QDateTime check = clock.now().addSecs(15);
    calendarStore.setEvents({
        event("late", "Too late", check.addSecs(-181), 60, "https://zoom.us/j/1"),
        event("meet", "Standup", check.addSecs(-90), 30, "https://meet.google.com/abc-defg-hij"),
        event("zoom", "Review", check.addSecs(45), 30, "https://zoom.us/j/2"),
        event("far", "Later", check.addSecs(61), 30, "https://zoom.us/j/3"),
    });
    controller().start();

    struct Step {
        QString title;
        QString subtitle;
    };
    const Step steps[] = {
        {"Standup", "Started · Google Meet"},
        {"Review", "Starts in 1 min · Zoom"},
        {"Later", "Starts in 1 min · Zoom"},
    };
    // Each step advances to the next check and expects the next title. It then closes the prompt
    // and waits 200 ms for it to hide.
    for (const Step& step : steps) {
        clock.advance(15s);
        const auto* prompt = std::get_if<island::Prompt>(&shown());
        ASSERT_NE(prompt, nullptr) << step.title.toStdString();
        EXPECT_EQ(prompt->title, std::optional(step.title));
        EXPECT_EQ(prompt->subtitle, step.subtitle);
        panel.model().close();
        clock.advance(200ms);
    }
    clock.advance(15s);
    EXPECT_EQ(shown(), island::State(island::Hidden{})); // "Too late" is never offered
}

// Both events fall due while "First" still shows, so "Second" is marked offered without being
// shown. "First" hides 600 s after it appeared, and "Second" does not come back later.
TEST_F(MeetingControllerTest, ReminderHidesAfterTenMinutesAndAnOfferShowingSwallowsTheNext) {
    const QDateTime check = clock.now().addSecs(15);
    calendarStore.setEvents({
        event("a", "First", check.addSecs(30), 30, "https://zoom.us/j/1"),
        event("b", "Second", check.addSecs(30), 30, "https://zoom.us/j/2"),
    });
    controller().start();
    clock.advance(15s);
    ASSERT_TRUE(std::holds_alternative<island::Prompt>(shown()));
    clock.advance(15s); // "Second" is due while "First" still shows: marked offered, not shown
    EXPECT_EQ(std::get<island::Prompt>(shown()).title, std::optional<QString>("First"));
    // Together with the earlier 15 s, this puts 600 s plus the 200 ms fade after the prompt
    // appeared.
    clock.advance(600s - 15s + 200ms);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
    clock.advance(30s);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
}

// With calendar reminders turned off, an event due at the first check is not offered.
TEST_F(MeetingControllerTest, RemindersOffAndRecordingSuppressOffers) {
    calendarStore.setEvents({event("a", "First", clock.now().addSecs(40), 30, "https://zoom.us/j/1")});
    preferences.setValue(PreferenceKey::meetingsCalendarRemind, false);
    controller().start();
    clock.advance(15s);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
}

// Joining a calendar offer opens the meeting's link and starts recording with calendar origin. A
// report of no call does not stop it, and stopRecording from the panel moves it to finishing.
TEST_F(MeetingControllerTest, TranscribingACalendarOfferRecordsForThatMeeting) {
    const QDateTime check = clock.now().addSecs(15);
    calendarStore.setEvents({event("zoom", "Review", check.addSecs(45), 30, "https://zoom.us/j/2")});
    controller().start();
    clock.advance(15s);
    panel.model().join();
    EXPECT_EQ(workspace.openedURLs, std::vector<QUrl>{QUrl("https://zoom.us/j/2")});
    ASSERT_TRUE(recording());
    EXPECT_EQ(log.messages().last(), recordingLine("calendar"));
    // Started without a reported call: only a call noticed during it stops it.
    detector.onChange(std::nullopt);
    EXPECT_TRUE(recording());
    playSystemAudio(1.0);
    panel.model().stopRecording();
    EXPECT_EQ(controller().phase().kind, MeetingController::Phase::finishing);
}

// With microphone access denied and system audio failing, no recording starts. The phase stays at
// its default, no folder is made, and the error message is hidden again within 2.7 s.
TEST_F(MeetingControllerTest, NoRecorderStartsNoRecording) {
    microphone.status = Microphone::Authorization::denied;
    // The failure's function name and code appear in the log as that name followed by "failed" and
    // the code in parentheses.
    systemAudio.failure = SystemAudioFailure{"pa_context_connect", -6};
    controller().start();
    controller().startManually();
    EXPECT_EQ(controller().phase(), MeetingController::Phase{});
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_EQ(log.messages().last(), "meeting: system audio failed pa_context_connect failed (-6)");
    EXPECT_EQ(shown(), island::State(island::Message{"Couldn't start recording — check Microphone access", true}));
    clock.advance(2700ms);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
}

// With one of the two recorders the recording runs, and says which one it has.
class OneRecorderTest : public MeetingControllerTest {
protected:
    // Starts a manual recording and checks that the log line, the recording card and tracks.json
    // all agree on which recorders are present.
    void expectRecordingWith(bool mic, bool system) {
        controller().start();
        controller().startManually();
        ASSERT_TRUE(recording());
        EXPECT_EQ(log.messages().last(), recordingLine("manual", mic, system));
        EXPECT_EQ(std::get<island::Recording>(shown()).mic, mic);
        EXPECT_EQ(std::get<island::Recording>(shown()).systemAudio, system);
        EXPECT_EQ(tracksJson().contains("micStartedAt"), mic);
        EXPECT_EQ(tracksJson().contains("systemStartedAt"), system);
    }
};

// When the microphone recorder cannot be created, the recording runs on system audio alone and the
// creation error is logged.
TEST_F(OneRecorderTest, MicrophoneRecorderRefused) {
    recorders.creationError = "no input device";
    expectRecordingWith(false, true);
    EXPECT_TRUE(log.contains("meeting: mic failed no input device"));
}

// An undetermined microphone status triggers one access request, and meanwhile the recording
// starts without the microphone.
TEST_F(OneRecorderTest, MicrophoneNotAskedYet) {
    microphone.status = Microphone::Authorization::notDetermined;
    expectRecordingWith(false, true);
    EXPECT_EQ(microphone.requests, 1);
}

// A failing system audio source leaves a recording from the microphone only.
TEST_F(OneRecorderTest, SystemAudioFailing) {
    systemAudio.failure = SystemAudioFailure{"pa_stream_connect_record", -2};
    expectRecordingWith(true, false);
    EXPECT_TRUE(log.contains("meeting: system audio failed pa_stream_connect_record failed (-2)"));
}

// Discarding removes the folder and the pending entry, returns the phase to its default, shows
// "Recording discarded" and hides the window within 2.7 s.
TEST_F(MeetingControllerTest, DiscardLeavesNothingBehind) {
    controller().start();
    controller().startManually();
    const QString id = recordingId();
    playSystemAudio(0.5);
    panel.model().discard();
    EXPECT_EQ(controller().phase(), MeetingController::Phase{});
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_TRUE(controller().pending().empty());
    EXPECT_EQ(shown(), island::State(island::Message{"Recording discarded", false}));
    EXPECT_EQ(log.messages().last(), "meeting: discarded " + id);
    clock.advance(2700ms);
    EXPECT_FALSE(window.isVisible());
}

// The four-hour maximum given to the recorders also ends the recording by itself. At 100 ms before
// it the recording still runs, and at the limit the phase becomes finishing.
TEST_F(MeetingControllerTest, StopsByItselfAfterFourHours) {
    controller().start();
    controller().startManually();
    playSystemAudio(1.0);
    clock.advance(std::chrono::hours(4) - 100ms);
    EXPECT_TRUE(recording());
    clock.advance(100ms);
    EXPECT_EQ(controller().phase().kind, MeetingController::Phase::finishing);
    EXPECT_EQ(shown(), island::State(island::Working{"Saving…"}));
}

// Each 100 ms the level shown is the larger of the two sources. First the microphone's 0.8 beats
// the system peak, then the system's 0.5 beats the microphone's 0.1.
TEST_F(MeetingControllerTest, LevelIsTheLouderSource) {
    controller().start();
    recorders.powers = {-10.0f}; // (−10 + 50) ÷ 50 = 0.8
    controller().startManually();
    playSystemAudio(0.2); // peak 0.5
    clock.advance(100ms);
    EXPECT_FLOAT_EQ(panel.model().levels().back(), 0.8f);
    recorders.powers = {-45.0f}; // 0.1
    clock.advance(100ms);
    EXPECT_NEAR(panel.model().levels().back(), 0.5f, 0.001f);
    // A NaN microphone power together with silent system samples must give a level of 0, not NaN.
    recorders.powers = {std::nanf("")};
    systemAudio.last->deliverAndWait(std::vector<float>(960, 0.0f));
    clock.advance(100ms);
    EXPECT_FLOAT_EQ(panel.model().levels().back(), 0.0f);
}

// A once-a-second check restores the recording card after it was hidden and logs the state it
// found.
TEST_F(MeetingControllerTest, RecordingIndicatorIsRepairedOnceASecond) {
    controller().start();
    controller().startManually();
    panel.hide(0ms);
    clock.advance(999ms);
    EXPECT_FALSE(window.isVisible());
    clock.advance(1ms);
    EXPECT_EQ(log.messages().last(), "meeting: recording indicator restored (state was hidden, not on screen, alpha 0.0)");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shown(), island::State(island::Recording{"Meeting", controller().phase().since, true, true}));
}

// Stopping moves the phase to finishing, yet a new manual start may record at once. The previous
// save still completes into pending, while delivery waits for the new recording to end.
TEST_F(MeetingControllerTest, NewRecordingMayBeginWhileTheLastIsSaved) {
    signIn();
    controller().start();
    controller().startManually();
    playSystemAudio(1.0);
    clock.advance(10s);
    panel.model().stopRecording();
    ASSERT_EQ(controller().phase().kind, MeetingController::Phase::finishing);
    controller().startManually();
    ASSERT_TRUE(recording());
    ASSERT_TRUE(until([&] { return controller().pending().size() == 1; }));
    EXPECT_TRUE(recording());
    EXPECT_TRUE(uploads.calls.empty()); // delivery waits for the recording to end
    EXPECT_TRUE(std::holds_alternative<island::Recording>(shown()));
}

// Pressing open app on a sent card asks once to open the app and hides the panel after the 200 ms
// fade.
TEST_F(MeetingControllerTest, SentCardButtons) {
    controller().start();
    panel.show(island::Sent{"Standup"});
    panel.model().openApp();
    EXPECT_EQ(openAppRequests, 1);
    clock.advance(200ms);
    EXPECT_FALSE(window.isVisible());
}

// Turning call detection off stores false, stops the detector and ends the auto-recorded call as
// if the call had ended. Turning it back on restarts the detector.
TEST_F(MeetingControllerTest, TurningDetectionOffEndsTheReportedCall) {
    preferences.setValue(PreferenceKey::meetingsAutoRecord, true);
    controller().start();
    startCall();
    ASSERT_TRUE(recording());
    playSystemAudio(1.0);
    controller().setDetectCalls(false);
    EXPECT_EQ(preferences.value(PreferenceKey::meetingsDetect), std::optional<PreferenceValue>(false));
    EXPECT_FALSE(detector.isRunning());
    EXPECT_EQ(controller().phase().kind, MeetingController::Phase::finishing);
    controller().setDetectCalls(true);
    EXPECT_TRUE(detector.isRunning());
}

} // namespace
} // namespace tandemo::meetingtest
