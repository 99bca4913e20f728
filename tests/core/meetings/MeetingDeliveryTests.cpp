/*
 * Tests how the controller delivers saved meetings: uploading them oldest first with the session
 * cookie, what the panel shows during and after each upload, and how each kind of upload failure
 * decides whether a meeting is kept for retry, moved to Downloads or left pending. The upload fake
 * plays scripted answers in call order, each pairing progress reports with an outcome, and
 * `answers.held` withholds replies until release(). deliver() signs in, creates the controller and
 * lets one run finish on the virtual clock. A parameterised test covers the four
 * MeetingUploadError kinds.
 */
#include "MeetingFixture.h"

namespace tandemo::meetingtest {
namespace {

class MeetingDeliveryTest : public MeetingFixture {
protected:
    // Upper-case UUID without braces, the form the tests compare with log lines and folder names.
    QString idOf(const PendingMeeting& meeting) const { return meeting.id.toString(QUuid::WithoutBraces).toUpper(); }
    // Reads meeting.json back from disk, so tests check what was persisted rather than the
    // controller's memory.
    std::optional<PendingMeeting> stored(const PendingMeeting& meeting) const {
        return PendingMeeting::fromJson(tandemo::testing::readFile(QDir(meeting.folder(paths)).filePath("meeting.json")));
    }
    QStringList uploadedTitles() const {
        QStringList titles;
        for (const auto& call : uploads.calls) titles << call.meeting.title;
        return titles;
    }
    QStringList downloads() const { return QDir(paths.downloads()).entryList(QDir::Files, QDir::Name); }
    // Starts the controller signed in and lets the delivery run end.
    void deliver() {
        // controller() creates the controller lazily, so this cookie change happens while no
        // controller exists and the run comes from start().
        signIn();
        settle(); // before the controller listens
        controller().start();
        settle();
    }
};

TEST_F(MeetingDeliveryTest, DeliversEveryMeetingOldestFirst) {
    // Created out of order at 20, 30 and 10 minutes ago; oldest first means First, Second, Third,
    // whatever the creation order.
    const PendingMeeting b = addPending("Second", 20);
    const PendingMeeting a = addPending("First", 30);
    const PendingMeeting c = addPending("Third", 10);
    std::vector<island::State> states;
    QObject::connect(&panel.model(), &MeetingPanelModel::stateChanged, [&] { states.push_back(shown()); });
    // Consumed in call order: the first upload reports 0.5 and 1.0 before answering j1, the others
    // report 1.0.
    uploads.scripts = {{{0.5, 1.0}, UploadedMeeting{"j1"}}, {{1.0}, UploadedMeeting{"j2"}}, {{1.0}, UploadedMeeting{"j3"}}};
    deliver();

    EXPECT_EQ(uploadedTitles(), (QStringList{"First", "Second", "Third"}));
    // The session cookie's value set by signIn().
    EXPECT_EQ(uploads.calls.front().cookie, "s3cret");
    for (const auto& [meeting, job] : {std::pair{a, "j1"}, std::pair{b, "j2"}, std::pair{c, "j3"}})
        EXPECT_TRUE(log.contains(QStringLiteral("meeting: uploaded %1 → %2").arg(idOf(meeting), job)));
    // Each successful upload removes its meeting folder.
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_TRUE(controller().pending().empty());
    EXPECT_EQ(controller().uploadProgress(), std::nullopt);
    EXPECT_EQ(controller().lastError(), std::nullopt);
    // Progress reports after an upload ended are dropped: no card goes back to sending.
    const std::vector<island::State> expected{
        island::Sending{"First", 0}, island::Sent{"First"}, island::Sending{"Second", 0}, island::Sent{"Second"},
        island::Sending{"Third", 0}, island::Sent{"Third"}};
    EXPECT_EQ(states, expected);
    // On the virtual clock, 5.2 s is enough for the last Sent card to hide.
    clock.advance(5200ms);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
}

TEST_F(MeetingDeliveryTest, ProgressShowsWhileTheUploadRuns) {
    addPending("Standup", 5);
    // The upload does not answer, so the run stays inside its first call with progress at 0.
    uploads.answers.held = true;
    deliver();
    EXPECT_EQ(controller().uploadProgress(), std::optional(0.0));
    EXPECT_EQ(shown(), island::State(island::Sending{"Standup", 0}));
    uploads.scripts = {{{0.25}, UploadedMeeting{"j"}}};
    uploads.answers.release();
    // The report arrives after the outcome: dropped.
    settle();
    EXPECT_EQ(shown(), island::State(island::Sent{"Standup"}));
}

// The integer parameter indexes the cases array in the test below.
class DeliveryFailureTest : public MeetingDeliveryTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeliveryFailureTest, HandlesEachFailureByItsKind) {
    struct Case {
        MeetingUploadError error;
        QString lastError;
        QString message;
        Duration messageFor;
        bool kept;
        int signInRequests;
    };
    // Only the non-retryable server error sends the recording to Downloads and lets the run go on;
    // the other three keep the meeting with its error, and only the signed-out case asks for
    // sign-in once.
    const Case cases[] = {
        {MeetingUploadError::server("Unsupported file type", false), "Unsupported file type",
         "Unsupported file type — saved to Downloads", 5000ms, false, 0},
        {MeetingUploadError::server("Service busy", true), "Service busy", "Service busy — saved, will retry", 4000ms,
         true, 0},
        {MeetingUploadError::network("Connection refused"), "No connection — Connection refused",
         "No connection — Connection refused — saved, will retry", 4000ms, true, 0},
        {MeetingUploadError::signedOut(), "Sign in to Tandemo to send it",
         "Sign in to Tandemo to send it — saved, will retry", 4000ms, true, 1},
    };
    const Case& c = cases[GetParam()];
    const PendingMeeting first = addPending("First", 30);
    addPending("Second", 20);
    // Only the first upload has a script; Second is expected to succeed when the run continues.
    uploads.scripts = {{{}, c.error}};
    std::vector<island::State> states;
    QObject::connect(&panel.model(), &MeetingPanelModel::stateChanged, [&] { states.push_back(shown()); });
    deliver();

    // The log line carries the error's describe() text next to the meeting id.
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: upload failed %1 %2").arg(idOf(first), c.error.describe())));
    EXPECT_EQ(signInRequests, c.signInRequests);
    EXPECT_EQ(controller().uploadProgress(), std::nullopt);
    if (c.kept) {
        // Kept with its problem; the run ends here.
        EXPECT_EQ(controller().lastError(), c.lastError);
        // The run stops at the kept meeting, so Second is never tried.
        EXPECT_EQ(uploadedTitles(), QStringList{"First"});
        ASSERT_TRUE(stored(first).has_value());
        EXPECT_EQ(stored(first)->lastError, std::optional(c.lastError));
        EXPECT_EQ(controller().pending().size(), 2u);
        EXPECT_EQ(controller().pending().front().lastError, std::optional(c.lastError));
        EXPECT_EQ(shown(), island::State(island::Message{c.message, true}));
        // The message hides after its shown duration; 200 ms extra gives margin.
        clock.advance(c.messageFor + 200ms);
        EXPECT_EQ(shown(), island::State(island::Hidden{}));
    } else {
        // In Downloads under its title and date; the run goes on, and the
        // next meeting's success clears the problem.
        EXPECT_EQ(downloads(), QStringList{first.fileName()});
        // The copy in Downloads holds the meeting's own recording bytes.
        EXPECT_EQ(tandemo::testing::readFile(QDir(paths.downloads()).filePath(first.fileName())), "m4a bytes of First");
        EXPECT_EQ(uploadedTitles(), (QStringList{"First", "Second"}));
        EXPECT_EQ(controller().lastError(), std::nullopt);
        EXPECT_TRUE(controller().pending().empty());
        EXPECT_TRUE(folders().isEmpty());
        // Searched among all recorded states, since Second's upload puts later cards up after the
        // message.
        EXPECT_NE(std::find(states.begin(), states.end(), island::State(island::Message{c.message, true})), states.end());
    }
}

// One instance per entry of the four cases.
INSTANTIATE_TEST_SUITE_P(MeetingUploadError, DeliveryFailureTest, ::testing::Range(0, 4));

TEST_F(MeetingDeliveryTest, RefusedRecordingTakesTheNextFreeNameInDownloads) {
    const PendingMeeting meeting = addPending("Q3: plan/budget", 30);
    const QString name = meeting.fileName();
    // The colon becomes a dot and the slash a dash, so "Q3: plan/budget" becomes "Q3. plan-budget
    // — " plus the date.
    EXPECT_TRUE(name.startsWith("Q3. plan-budget — "));
    paths.make(paths.downloads());
    tandemo::testing::writeFile(QDir(paths.downloads()).filePath(name), "someone else's");
    // chopped(4) removes ".m4a"; with the plain name and " 2" both taken, the expected free name
    // is " 3.m4a", and neither existing file may be overwritten.
    tandemo::testing::writeFile(QDir(paths.downloads()).filePath(name.chopped(4) + " 2.m4a"), "and another");
    uploads.scripts = {{{}, MeetingUploadError::server("Too long", false)}};
    deliver();
    EXPECT_EQ(tandemo::testing::readFile(QDir(paths.downloads()).filePath(name)), "someone else's");
    EXPECT_EQ(tandemo::testing::readFile(QDir(paths.downloads()).filePath(name.chopped(4) + " 3.m4a")),
              "m4a bytes of Q3: plan/budget");
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(MeetingDeliveryTest, RecordingThatCannotBeMovedStaysPending) {
    const PendingMeeting meeting = addPending("Standup", 30);
    // A file at the Downloads path means no folder can be made there; the move fails, so even a
    // non-retryable error leaves the meeting pending with a "will retry" message.
    tandemo::testing::writeFile(paths.downloads(), "a file where the folder should be");
    uploads.scripts = {{{}, MeetingUploadError::server("Too long", false)}};
    deliver();
    EXPECT_TRUE(log.contains("meeting: keeping in Downloads failed " + idOf(meeting)));
    ASSERT_EQ(controller().pending().size(), 1u);
    EXPECT_EQ(controller().pending().front().lastError, std::optional<QString>("Too long"));
    EXPECT_EQ(tandemo::testing::readFile(meeting.audioFile(paths)), "m4a bytes of Standup");
    EXPECT_EQ(shown(), island::State(island::Message{"Too long — saved, will retry", true}));
}

TEST_F(MeetingDeliveryTest, OtherFailuresEndTheRunQuietly) {
    addPending("First", 30);
    addPending("Second", 20);
    // An OffsetMismatch is not a MeetingUploadError: it logs no "upload failed" and stores no
    // error on the meeting, yet ends the run with its description as the controller's last error.
    uploads.scripts = {{{}, OffsetMismatch{4096}}};
    deliver();
    EXPECT_EQ(uploadedTitles(), QStringList{"First"});
    EXPECT_EQ(controller().lastError(), OffsetMismatch{4096}.description());
    EXPECT_FALSE(log.messages().join("\n").contains("upload failed"));
    EXPECT_EQ(controller().pending().size(), 2u);
    EXPECT_FALSE(controller().pending().front().lastError.has_value());
    // The sending card does not stay up forever.
    clock.advance(200ms);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));
}

TEST_F(MeetingDeliveryTest, SignedOutWaitsForTheSignIn) {
    // No sign-in here: the run finds no session, uploads nothing, records the sign-in error, keeps
    // the panel hidden and does not request a sign-in.
    addPending("Standup", 30);
    controller().start();
    settle();
    EXPECT_TRUE(uploads.calls.empty());
    EXPECT_EQ(controller().lastError(), std::optional<QString>("Sign in to Tandemo to send it"));
    EXPECT_EQ(signInRequests, 0);
    EXPECT_EQ(shown(), island::State(island::Hidden{}));

    signIn(); // a cookie change starts a run
    settle();
    EXPECT_EQ(uploadedTitles(), QStringList{"Standup"});
    EXPECT_TRUE(controller().pending().empty());
}

TEST_F(MeetingDeliveryTest, OneRunAtATime) {
    addPending("First", 30);
    uploads.answers.held = true;
    deliver();
    // One upload waits held, so a run is in progress.
    ASSERT_EQ(uploads.answers.waitingCount(), 1u);
    addPending("Second", 20);
    // Neither an explicit retry nor 600 s of clock time, which also covers the retry timer, starts
    // a second upload while the first is held.
    controller().retryPending();
    clock.advance(600s); // the retry timer too
    EXPECT_EQ(uploads.calls.size(), 1u);
    EXPECT_EQ(controller().pending().size(), 2u); // refreshed all the same
    uploads.answers.release();
    settle();
    EXPECT_EQ(uploadedTitles(), QStringList{"First"}); // the run took its list when it began
    controller().retryPending();
    settle();
    EXPECT_EQ(uploadedTitles(), (QStringList{"First", "Second"}));
}

TEST_F(MeetingDeliveryTest, RecordingStartedDuringARunEndsItAfterTheCurrentMeeting) {
    addPending("First", 30);
    addPending("Second", 20);
    uploads.answers.held = true;
    deliver();
    // Starting a recording while First is held makes the run stop after First; Second is the only
    // saved meeting left and the panel shows the recording.
    controller().startManually();
    ASSERT_EQ(controller().phase().kind, MeetingController::Phase::recording);
    uploads.answers.release();
    settle();
    EXPECT_EQ(uploadedTitles(), QStringList{"First"});
    EXPECT_EQ(PendingMeeting::all(paths).size(), 1u);
    EXPECT_TRUE(std::holds_alternative<island::Recording>(shown()));
}

// A free name comes back unchanged; once taken, " 2" is inserted before ".m4a".
TEST(DownloadsName, TakesTheNextFreeNumber) {
    QTemporaryDir folder;
    EXPECT_EQ(MeetingController::freeDownloadsName(folder.path(), "A — 4 Mar 2025 09.30.m4a"), "A — 4 Mar 2025 09.30.m4a");
    tandemo::testing::writeFile(QDir(folder.path()).filePath("A — 4 Mar 2025 09.30.m4a"), "x");
    EXPECT_EQ(MeetingController::freeDownloadsName(folder.path(), "A — 4 Mar 2025 09.30.m4a"), "A — 4 Mar 2025 09.30 2.m4a");
}

} // namespace
} // namespace tandemo::meetingtest
