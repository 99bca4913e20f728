// How the application ends, over a fake desktop with the real controllers: the
// user's quit, a request from the session to end, sleep, and the hold that
// makes logout, shutdown and sleep wait while a meeting records or is saved.
#include "AppWorld.h"
#include "core/meetings/MeetingFixture.h"
#include "core/shell/SessionEnd.h"

#include <QDir>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using tandemo::testing::App;
using ::testing::ElementsAre;

namespace {

using Phase = MeetingController::Phase;

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.setUpBefore();
        app.launch();
    }

    // A meeting recording with a second of call audio in it.
    void record() {
        app.meetings->startManually();
        app.settle();
        ASSERT_TRUE(app.recording());
        for (auto& buffer : meetingtest::toneBuffers(1.0)) app.systemAudio.last->deliver(std::move(buffer));
        app.systemAudio.last->drain();
        app.clock.advance(std::chrono::seconds(6));
        m_id = QDir(PendingMeeting::root(app.paths)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    }
    QStringList recordingFiles() const {
        return QDir(PendingMeeting::root(app.paths) + u'/' + m_id).entryList(QDir::Files, QDir::Name);
    }
    // Mixed and saved (and, signed in, sent on at once): no raw track is left.
    bool saved() const {
        const QStringList files = recordingFiles();
        const QStringList lines = app.log.messages();
        const bool logged = std::any_of(lines.begin(), lines.end(), [this](const QString& line) {
            return line.startsWith(QStringLiteral("meeting: saved %1 ").arg(m_id));
        });
        return logged && !files.contains(QStringLiteral("tracks.json")) && !files.contains(QStringLiteral("mic.aac"));
    }
    bool until(const std::function<bool()>& done) {
        return tandemo::testing::processEventsUntil([&] {
            app.clock.runDue();
            return done();
        });
    }
    // Holds the dictation key long enough for a take, and keeps holding it.
    void dictate() {
        app.keys.flagsChanged(KeyCode::function, ModifierMask::function);
        app.clock.advance(std::chrono::milliseconds(500));
        ASSERT_EQ(app.dictation->phase(), DictationController::Phase::recording);
    }
    bool microphoneReleased() const {
        return app.recorders.current == nullptr || !app.recorders.current->isRecording();
    }

    App app;
    QString m_id;
};

TEST_F(SessionEndTest, QuitWithNothingRecordingEndsAtOnceWithoutAsking) {
    app.delegate->requestQuit();
    EXPECT_EQ(app.application.exits, 1);
    EXPECT_TRUE(app.alerts.shown.isEmpty());
    EXPECT_TRUE(app.log.contains(QStringLiteral("app: quitting")));
}

TEST_F(SessionEndTest, OnlyTheExplicitQuitEndsARecordingMeeting) {
    record();
    // Keep Recording, and any way of closing the alert without a choice.
    for (const int answer : {0, -1}) {
        app.alerts.answer = answer;
        app.delegate->requestQuit();
        EXPECT_EQ(app.application.exits, 0) << answer;
        EXPECT_TRUE(app.recording()) << answer;
    }

    app.alerts.answer = 1;
    app.delegate->requestQuit();
    EXPECT_EQ(app.application.exits, 1);
    // The recorders have stopped; the folder waits, whole, for the next launch.
    EXPECT_FALSE(app.recording());
    EXPECT_TRUE(microphoneReleased());
    EXPECT_EQ(app.systemAudio.last, nullptr) << "the call audio capture is released";
    EXPECT_EQ(recordingFiles(), (QStringList{"mic.aac", "system.aac", "tracks.json"}));
    EXPECT_TRUE(app.log.contains(QStringLiteral("meeting: interrupted %1, saving it at the next launch").arg(m_id)));
}

TEST_F(SessionEndTest, ASessionEndRequestSavesTheRecordingThenEnds) {
    record();
    app.sessionEvents.requestEnd();
    EXPECT_TRUE(app.alerts.shown.isEmpty()) << "nobody is asked";
    EXPECT_EQ(app.meetings->phase().kind, Phase::finishing);
    EXPECT_EQ(app.application.exits, 0) << "not before the meeting is saved";
    EXPECT_TRUE(microphoneReleased());

    ASSERT_TRUE(until([&] { return app.application.exits > 0; }));
    EXPECT_TRUE(saved());
    // A second request, or the user's quit meanwhile, changes nothing.
    app.sessionEvents.requestEnd();
    app.delegate->requestQuit();
    app.settle();
    EXPECT_EQ(app.application.exits, 1);
}

TEST_F(SessionEndTest, TheEndIsHeldWhileAMeetingRecordsOrIsSaved) {
    EXPECT_TRUE(app.sessionEvents.holds.empty()) << "nothing to wait for at launch";
    record();
    EXPECT_THAT(app.sessionEvents.holds, ElementsAre(true));
    app.meetings->stop();
    EXPECT_TRUE(app.sessionEvents.held()) << "while it is mixed and saved";
    ASSERT_TRUE(until([&] { return app.meetings->phase().kind == Phase::idle; }));
    EXPECT_THAT(app.sessionEvents.holds, ElementsAre(true, false));
    EXPECT_TRUE(saved());
}

TEST_F(SessionEndTest, SleepStopsAndSavesTheMeetingAndSetsADictationAside) {
    record();
    dictate();
    app.sessionEvents.goToSleep();

    EXPECT_EQ(app.dictation->phase(), DictationController::Phase::idle);
    EXPECT_TRUE(app.dictation->hasFailedTake()) << "the take waits for Retry Failed Dictation";
    EXPECT_TRUE(app.dictationService.calls.empty()) << "nothing is sent as the network goes down";
    EXPECT_EQ(app.meetings->phase().kind, Phase::finishing);
    EXPECT_TRUE(app.sessionEvents.held()) << "sleep waits for the save";
    ASSERT_TRUE(until([&] { return !app.sessionEvents.held(); }));
    EXPECT_TRUE(saved());
    EXPECT_EQ(app.application.exits, 0) << "sleep is no quit";

    // After waking, the kept take goes out as any failed take does.
    app.dictation->retryFailedTake();
    app.settle();
    EXPECT_EQ(app.dictationService.calls.size(), 1u);
}

TEST_F(SessionEndTest, EndingKeepsATakeBeingDictatedForRetry) {
    for (const auto reason : {SessionEnd::Reason::userQuit, SessionEnd::Reason::endRequested}) {
        App world;
        world.setUpBefore();
        world.launch();
        world.keys.flagsChanged(KeyCode::function, ModifierMask::function);
        world.clock.advance(std::chrono::milliseconds(500));
        ASSERT_EQ(world.dictation->phase(), DictationController::Phase::recording);

        if (reason == SessionEnd::Reason::userQuit) world.delegate->requestQuit();
        else world.sessionEvents.requestEnd();
        EXPECT_EQ(world.application.exits, 1);
        EXPECT_TRUE(world.dictation->hasFailedTake());
        EXPECT_TRUE(world.log.contains(QStringLiteral("dictation: take kept for retry")));
    }
}

} // namespace
