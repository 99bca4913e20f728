/*
 * Drives a DictationController inside a DictationRig of fakes whose clock moves only when a test
 * advances it. That lets thresholds such as 300 ms, 400 ms and ten minutes be tested one
 * millisecond on either side. The parameterised suites each walk a table of rows: the controller's
 * phases and modes, the masking keys sent for presses, the pill's texts and how long each stays,
 * and which failed takes are kept for retry. The fixture tests cover the rest: expiry of escaped
 * takes, retries, level sampling, accessibility trust polling, cookie-driven sign-in and the sound
 * and hotkey preferences. Each test starts its rig before acting on it.
 */
#include "DictationRig.h"

#include "core/foundation/Config.h"

#include "fakes/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace tandemo {
namespace {

using namespace std::chrono_literals;
using testing::DictationRig;
using testing::ScriptedDictationService;
using Phase = DictationController::Phase;
using Mode = DictationController::Mode;
using PillPhase = PillModel::Phase;
using Step = std::function<void(DictationRig&)>;

// The paste hint is shown as a message without the error flag (false), unlike the other failure
// texts.
const QString pasteHint = QStringLiteral("Copied — paste with ⌘V");

// A double tap: a short tap, then a second press within the window; the key
// is still down.
void goHandsFree(DictationRig& rig) {
    // The 100 ms hold is under the 300 ms hold threshold, so the take becomes pendingTap. Pressing
    // again 100 ms later falls inside the 400 ms window and switches to handsFree.
    rig.hold(100ms);
    rig.advance(100ms);
    rig.press();
    rig.settle();
}

// One row of the state table. arrange may be empty; act must not be, because Walk calls it
// unconditionally. mode is compared only when set, and verify adds row-specific checks.
struct TransitionRow {
    const char* name;
    Step arrange;
    Step act;
    Phase phase;
    std::optional<Mode> mode; // while recording
    Step verify;
};
// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const TransitionRow& row, std::ostream* os) { *os << row.name; }

class DictationTransitions : public ::testing::TestWithParam<TransitionRow> {};

// Steps: start, arrange, settle, act, settle, then compare the phase, the Escape capture, the
// optional mode and the verify checks.
TEST_P(DictationTransitions, Walk) {
    const TransitionRow& row = GetParam();
    DictationRig rig;
    rig.start();
    if (row.arrange) row.arrange(rig);
    rig.settle();
    row.act(rig);
    rig.settle();
    EXPECT_EQ(rig.controller->phase(), row.phase);
    // A key source that must take Escape from every application takes it
    // only while a take records.
    EXPECT_EQ(rig.keys.escapeWanted, row.phase == Phase::recording);
    if (row.mode) {
        EXPECT_EQ(rig.controller->mode(), *row.mode);
    }
    if (row.verify) row.verify(rig);
}

// Test names come straight from the row names, so those must be letters, digits and underscores
// only.
std::string rowName(const ::testing::TestParamInfo<TransitionRow>& row) { return row.param.name; }

// An empty std::function; the `if (row.arrange)` and `if (row.verify)` checks skip it.
const Step nothing;

INSTANTIATE_TEST_SUITE_P(
    EveryRow, DictationTransitions,
    ::testing::Values(
        TransitionRow{"Idle_Press_RecorderStarts", nothing, [](DictationRig& r) { r.press(); }, Phase::recording,
                      Mode::hold,
                      [](DictationRig& r) {
                          // A plain press records in hold mode: the pill shows recording without
                          // the hands-free flag, and one take file exists.
                          EXPECT_EQ(r.controller->pill().model().phase(), PillPhase::recording(false));
                          EXPECT_TRUE(r.panel.isVisible());
                          EXPECT_EQ(r.takeFiles().size(), 1);
                          EXPECT_EQ(r.controller->signedIn(), true);
                          EXPECT_EQ(r.accessibility.attributeWrites.size(), 1u); // frontmost app prepared
                      }},
        TransitionRow{"Idle_Press_RecorderFails", [](DictationRig& r) { r.recorders.refuseToRecord = true; },
                      [](DictationRig& r) { r.press(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // A recorder that refuses leaves the phase idle and shows the microphone
                          // message with the error flag set.
                          EXPECT_EQ(r.controller->pill().model().phase(),
                                    PillPhase::message("Couldn't start the microphone", true));
                      }},
        TransitionRow{"Idle_Press_MicrophoneDenied",
                      [](DictationRig& r) { r.microphone.status = Microphone::Authorization::denied; },
                      [](DictationRig& r) { r.press(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // A denied microphone asks for setup once and never creates a recorder;
                          // the restricted row below behaves the same way.
                          EXPECT_EQ(r.setupRequests, 1);
                          EXPECT_TRUE(r.recorders.createdPaths.isEmpty());
                      }},
        TransitionRow{"Idle_Press_MicrophoneRestricted",
                      [](DictationRig& r) { r.microphone.status = Microphone::Authorization::restricted; },
                      [](DictationRig& r) { r.press(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) { EXPECT_EQ(r.setupRequests, 1); }},
        TransitionRow{"Idle_Press_MicrophoneNotDetermined",
                      [](DictationRig& r) { r.microphone.status = Microphone::Authorization::notDetermined; },
                      [](DictationRig& r) { r.press(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // An undetermined microphone asks for permission instead of setup, and
                          // shows neither a recorder nor the panel.
                          EXPECT_EQ(r.microphone.requests, 1);
                          EXPECT_TRUE(r.recorders.createdPaths.isEmpty());
                          EXPECT_FALSE(r.panel.isVisible());
                      }},
        TransitionRow{"Hold_Release_AtTheTapThreshold", nothing, [](DictationRig& r) { r.hold(300ms); },
                      Phase::processing, std::nullopt,
                      [](DictationRig& r) {
                          // Releasing at exactly 300 ms counts as a hold and sends the take. The
                          // next row's 299 ms counts as a tap and stays in pendingTap.
                          EXPECT_EQ(r.service.uploads.size(), 1u);
                          EXPECT_EQ(r.controller->pill().model().phase(), PillPhase::processing());
                      }},
        TransitionRow{"Hold_Release_BelowTheTapThreshold", nothing, [](DictationRig& r) { r.hold(299ms); },
                      Phase::recording, Mode::pendingTap, nullptr},
        TransitionRow{"PendingTap_Press", [](DictationRig& r) { r.hold(100ms); }, [](DictationRig& r) { r.press(); },
                      Phase::recording, Mode::handsFree,
                      [](DictationRig& r) {
                          // The second press inside the window makes the take hands-free, and the
                          // pill's flag shows it.
                          EXPECT_EQ(r.controller->pill().model().phase(), PillPhase::recording(true));
                      }},
        TransitionRow{"PendingTap_WindowElapses", [](DictationRig& r) { r.hold(100ms); },
                      [](DictationRig& r) { r.advance(400ms); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // A tap with no second press is dropped without trace: no file, no
                          // sound, no upload.
                          EXPECT_TRUE(r.takeFiles().isEmpty());
                          EXPECT_TRUE(r.soundPlayer.calls.isEmpty());
                          EXPECT_EQ(r.panel.alpha(), 0); // hidden at once
                          EXPECT_TRUE(r.service.uploads.empty());
                      }},
        TransitionRow{"HandsFree_Press", goHandsFree,
                      [](DictationRig& r) {
                          // In hands-free mode releasing does nothing, and only a fresh press ends
                          // the take and sends it.
                          r.release();
                          r.press();
                      },
                      Phase::processing,
                      std::nullopt, nullptr},
        TransitionRow{"HandsFree_Release", goHandsFree, [](DictationRig& r) { r.release(); }, Phase::recording,
                      Mode::handsFree, nullptr},
        TransitionRow{"Hold_OtherKey", [](DictationRig& r) { r.press(); }, [](DictationRig& r) { r.typeLetter(); },
                      Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // Another key during a hold abandons the take and leaves no file. The
                          // HandsFree_OtherKey row shows that a letter is ignored once hands-free.
                          EXPECT_TRUE(r.takeFiles().isEmpty());
                          EXPECT_EQ(r.panel.alpha(), 0);
                      }},
        TransitionRow{"PendingTap_OtherKey", [](DictationRig& r) { r.hold(100ms); },
                      [](DictationRig& r) { r.typeLetter(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) { EXPECT_TRUE(r.takeFiles().isEmpty()); }},
        TransitionRow{"HandsFree_OtherKey", goHandsFree, [](DictationRig& r) { r.typeLetter(); }, Phase::recording,
                      Mode::handsFree, nullptr},
        TransitionRow{"Hold_Escape", [](DictationRig& r) { r.press(); }, [](DictationRig& r) { r.escape(); },
                      Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // Escape keeps the take for undo: its file stays, the cancel sound plays
                          // and the pill offers "Cancelled".
                          EXPECT_TRUE(r.controller->hasCancelledTake());
                          EXPECT_EQ(r.takeFiles().size(), 1);
                          EXPECT_TRUE(r.soundPlayer.calls.contains("play dictation-cancel"));
                          EXPECT_EQ(r.controller->pill().model().phase(), PillPhase::undo("Cancelled"));
                      }},
        TransitionRow{"PendingTap_Escape", [](DictationRig& r) { r.hold(100ms); }, [](DictationRig& r) { r.escape(); },
                      Phase::idle, std::nullopt,
                      [](DictationRig& r) { EXPECT_TRUE(r.controller->hasCancelledTake()); }},
        TransitionRow{"HandsFree_Escape", goHandsFree, [](DictationRig& r) { r.escape(); }, Phase::idle,
                      std::nullopt, [](DictationRig& r) { EXPECT_TRUE(r.controller->hasCancelledTake()); }},
        TransitionRow{"HandsFree_LimitReached", goHandsFree, [](DictationRig& r) { r.advance(300s); },
                      Phase::processing, std::nullopt,
                      [](DictationRig& r) { EXPECT_EQ(r.service.uploads.size(), 1u); }},
        TransitionRow{"Recording_SignInCheckFindsNoCookie", [](DictationRig& r) { r.signOut(); },
                      [](DictationRig& r) { r.press(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          EXPECT_EQ(r.signInRequests, 1);
                          EXPECT_EQ(r.controller->signedIn(), false);
                          EXPECT_TRUE(r.takeFiles().isEmpty());
                      }},
        TransitionRow{"Processing_SendCompletes", [](DictationRig& r) { r.hold(500ms); },
                      [](DictationRig& r) { r.advance(1s); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) { EXPECT_EQ(r.controller->lastText(), "Hello there."); }},
        TransitionRow{"Processing_KeysIgnored", [](DictationRig& r) { r.hold(500ms); },
                      [](DictationRig& r) {
                          // While a take is being sent, presses, releases, letters and Escape
                          // change nothing: only the first recorder exists and nothing is
                          // cancelled.
                          r.press();
                          r.release();
                          r.typeLetter();
                          r.escape();
                          r.press();
                      },
                      Phase::processing, std::nullopt,
                      [](DictationRig& r) {
                          EXPECT_EQ(r.recorders.createdPaths.size(), 1);
                          EXPECT_FALSE(r.controller->hasCancelledTake());
                      }},
        TransitionRow{"Idle_EscapeIgnored", nothing, [](DictationRig& r) { r.escape(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          // Escape with no take plays nothing and shows nothing.
                          EXPECT_TRUE(r.soundPlayer.calls.isEmpty());
                          EXPECT_FALSE(r.panel.isVisible());
                      }},
        TransitionRow{"Idle_Undo",
                      [](DictationRig& r) {
                          // Undoing an escaped take sends it at once.
                          r.press();
                          r.escape();
                      },
                      [](DictationRig& r) { r.controller->pill().model().undo(); }, Phase::processing, std::nullopt,
                      [](DictationRig& r) {
                          EXPECT_FALSE(r.controller->hasCancelledTake());
                          EXPECT_EQ(r.service.uploads.size(), 1u);
                      }},
        TransitionRow{"Idle_Retry",
                      [](DictationRig& r) {
                          // The network failure keeps the take, and retrying sends it again.
                          r.service.answer(DictationError::network("offline"));
                      },
                      [](DictationRig& r) {
                          r.hold(500ms);
                          r.advance(1s);
                          ASSERT_TRUE(r.controller->hasFailedTake());
                          r.controller->retryFailedTake();
                      },
                      Phase::processing, std::nullopt,
                      [](DictationRig& r) {
                          // The retry reuses the first upload's identifier.
                          ASSERT_EQ(r.service.uploads.size(), 2u);
                          EXPECT_EQ(r.service.uploads[1].id, r.service.uploads[0].id);
                      }},
        TransitionRow{"Idle_Dismiss",
                      [](DictationRig& r) {
                          // Dismissing the undo pill discards the kept take and deletes its file.
                          r.press();
                          r.escape();
                      },
                      [](DictationRig& r) { r.controller->pill().model().dismiss(); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          EXPECT_FALSE(r.controller->hasCancelledTake());
                          EXPECT_TRUE(r.takeFiles().isEmpty());
                          EXPECT_EQ(r.panel.alpha(), 0);
                      }},
        TransitionRow{"Idle_EscapedTakeExpires",
                      [](DictationRig& r) {
                          // Ten minutes after Escape the kept take expires and its file is
                          // removed.
                          r.press();
                          r.escape();
                      },
                      [](DictationRig& r) { r.advance(600s); }, Phase::idle, std::nullopt,
                      [](DictationRig& r) {
                          EXPECT_FALSE(r.controller->hasCancelledTake());
                          EXPECT_TRUE(r.takeFiles().isEmpty());
                      }}),
    rowName);

class DictationControllerTest : public ::testing::Test {
protected:
    DictationRig rig;
};

// The 250 ms hold is a tap. The window is counted from the release: at 399 ms the take is still
// pending, and at 400 ms it ends.
TEST_F(DictationControllerTest, TheDoubleTapWindowClosesAtExactlyFourTenthsOfASecond) {
    rig.start();
    rig.hold(250ms);
    rig.advance(399ms);
    EXPECT_EQ(rig.controller->mode(), Mode::pendingTap);
    EXPECT_EQ(rig.controller->phase(), Phase::recording);
    rig.advance(1ms);
    EXPECT_EQ(rig.controller->phase(), Phase::idle);
}

// 599'999 ms keeps the take and its file, and the next millisecond (600000 ms, ten minutes)
// removes both. An undo after that sends nothing.
TEST_F(DictationControllerTest, AnEscapedTakeIsKeptForExactlyTenMinutes) {
    rig.start();
    rig.press();
    rig.escape();
    const QString file = rig.paths.temporary() + QLatin1Char('/') + rig.takeFiles().value(0);
    rig.advance(599'999ms);
    EXPECT_TRUE(rig.controller->hasCancelledTake());
    EXPECT_TRUE(QFileInfo::exists(file));
    rig.advance(1ms);
    EXPECT_FALSE(rig.controller->hasCancelledTake());
    EXPECT_FALSE(QFileInfo::exists(file));
    rig.controller->undoCancel(); // nothing left to transcribe
    EXPECT_EQ(rig.controller->phase(), Phase::idle);
    EXPECT_TRUE(rig.service.uploads.empty());
}

TEST_F(DictationControllerTest, AnEscapedTakeIsSentWithANewIdentifierFromTheMenuLater) {
    rig.start();
    rig.press();
    rig.advance(1s);
    rig.escape();
    // 5180 ms is the undo pill's 5000 ms plus the 180 ms after which the panel is no longer
    // visible, as in DictationPillTexts.
    rig.advance(5180ms); // the undo pill has faded out
    EXPECT_FALSE(rig.panel.isVisible());
    rig.advance(4min);
    rig.controller->undoCancel();
    rig.advance(1s);
    ASSERT_EQ(rig.service.uploads.size(), 1u);
    // The upload carries the recorded audio and the session cookie's value.
    EXPECT_EQ(rig.service.uploads[0].audio, fakes::FakeAudioRecorderFactory::audio());
    EXPECT_EQ(rig.service.uploads[0].cookie, "s3cr3t");
    EXPECT_EQ(rig.controller->lastText(), "Hello there.");
    EXPECT_TRUE(rig.takeFiles().isEmpty()); // sent, then deleted
    // The take was sent, so the ten-minute timer set at Escape must not act on anything
    // afterwards.
    rig.advance(10min);                     // the old expiry no longer fires into anything
    EXPECT_EQ(rig.controller->phase(), Phase::idle);
}

// The first Escape is at 0 s and the second at 1 s. The first take's expiry would fall at 600 s,
// and the take still exists then, so that timer was cancelled. The second take expires at 601 s.
TEST_F(DictationControllerTest, ASecondEscapedTakeReplacesTheFirst) {
    rig.start();
    rig.press();
    rig.escape();
    rig.release();
    const QString first = rig.takeFiles().value(0);
    rig.advance(1s);
    rig.press();
    rig.escape();
    EXPECT_EQ(rig.takeFiles().size(), 1);
    EXPECT_NE(rig.takeFiles().value(0), first);
    rig.advance(599s); // the first take's expiry was cancelled with it
    EXPECT_TRUE(rig.controller->hasCancelledTake());
    rig.advance(1s);
    EXPECT_FALSE(rig.controller->hasCancelledTake());
}

// Timeline with zero latency: the first tap ends at 0.05 s with a window until 0.45 s. The take
// goes hands-free at 0.1 s and is sent at 0.15 s. A new tap ends at 0.25 s with its own window
// until 0.65 s. At 0.45 s it is still pending, and at 0.65 s it ends.
TEST_F(DictationControllerTest, ATapWindowOfAnEarlierTakeNeverCancelsALaterOne) {
    rig.service.latency = 0ms;
    rig.start();
    rig.hold(50ms); // tap: window until 0.45 s
    rig.advance(50ms);
    rig.press(); // hands-free
    rig.release();
    rig.advance(50ms);
    rig.press(); // finish; sent at once
    rig.release();
    rig.settle();
    ASSERT_EQ(rig.controller->phase(), Phase::idle);
    rig.advance(50ms);
    rig.hold(50ms); // a new take at 0.2 s, its own window until 0.65 s
    rig.advance(200ms); // past the first take's window
    EXPECT_EQ(rig.controller->phase(), Phase::recording);
    EXPECT_EQ(rig.controller->mode(), Mode::pendingTap);
    rig.advance(200ms);
    EXPECT_EQ(rig.controller->phase(), Phase::idle);
}

struct MaskRow {
    const char* name;
    Step arrange;
    Step act;
    int masks;
};
void PrintTo(const MaskRow& row, std::ostream* os) { *os << row.name; }

class DictationKeyMasks : public ::testing::TestWithParam<MaskRow> {};

// The dictation key is a modifier: each press that starts or steers a take
// gets one key that makes it a chord for the focused application, sent while
// the key is still down.
TEST_P(DictationKeyMasks, OneMaskForEachPressThatStartsOrSteersATake) {
    const MaskRow& row = GetParam();
    DictationRig rig;
    // Each mask records whether the hotkey was down at that moment; every entry must be true.
    std::vector<bool> keyDownAtMask;
    rig.keySynth.onMask = [&] { keyDownAtMask.push_back(rig.controller->hotkey().isDown()); };
    rig.start();
    if (row.arrange) row.arrange(rig);
    row.act(rig);
    // Five seconds lets every window and answer run its course before the masks are counted.
    rig.advance(5s);
    EXPECT_EQ(rig.keySynth.masks, row.masks);
    EXPECT_EQ(keyDownAtMask, std::vector<bool>(std::size_t(row.masks), true));
}

std::string maskRowName(const ::testing::TestParamInfo<MaskRow>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(
    EveryPress, DictationKeyMasks,
    ::testing::Values(
        MaskRow{"Hold", nothing, [](DictationRig& r) { r.hold(500ms); }, 1},
        MaskRow{"TapLeftAlone", nothing, [](DictationRig& r) { r.hold(100ms); }, 1},
        MaskRow{"DoubleTapThenPressToFinish", nothing,
                [](DictationRig& r) {
                    // Three presses start or steer the take: the first, the double-tap press and
                    // the finishing press. So there are three masks.
                    goHandsFree(r);
                    r.release();
                    r.advance(2s);
                    r.hold(100ms);
                },
                3},
        MaskRow{"HoldCancelledByALetter", nothing,
                [](DictationRig& r) {
                    r.press();
                    r.typeLetter();
                    r.release();
                },
                1},
        MaskRow{"PressWhileTheTextIsOnItsWay", nothing,
                [](DictationRig& r) {
                    // The second hold comes while the first take is still being sent, so it is
                    // ignored and gets no mask.
                    r.hold(500ms);
                    r.hold(500ms);
                },
                1},
        MaskRow{"PressTheMicrophoneRefuses",
                [](DictationRig& r) { r.microphone.status = Microphone::Authorization::denied; },
                [](DictationRig& r) { r.hold(500ms); }, 0},
        MaskRow{"PressTheRecorderRefuses", [](DictationRig& r) { r.recorders.refuseToRecord = true; },
                [](DictationRig& r) { r.hold(500ms); }, 0}),
    maskRowName);

// A hideAfterMs of 0 means the pill is hidden at once and shown is not checked.
struct PillRow {
    const char* situation;
    Step arrange; // sets up the fakes
    Step act;     // ends at the moment the pill shows the text
    PillPhase shown;
    qint64 hideAfterMs;
};
void PrintTo(const PillRow& row, std::ostream* os) { *os << row.situation; }

// Something in the way where the failed take store moves a take in: the move
// fails, as it does on a full disk.
void blockFailedTakeStore(DictationRig& rig) { QDir().mkpath(rig.failedTakeFile() + QStringLiteral(".incoming")); }

class DictationPillTexts : public ::testing::TestWithParam<PillRow> {};

TEST_P(DictationPillTexts, ShowTheTextForExactlyItsTime) {
    const PillRow& row = GetParam();
    DictationRig rig;
    rig.start();
    if (row.arrange) row.arrange(rig);
    row.act(rig);
    EXPECT_EQ(rig.controller->phase(), Phase::idle);
    // Nothing is shown: alpha is already 0, and the panel is gone 180 ms later. Other rows check
    // alpha 1 until one millisecond before hideAfterMs and 0 at hideAfterMs. The rows use 1800 ms
    // for most errors, 2200 ms for paste notes, 2500 ms for sign-in, 2800 ms for saved or quota
    // messages, 3000 ms for accessibility and 5000 ms for undo.
    if (row.hideAfterMs == 0) {
        EXPECT_EQ(rig.panel.alpha(), 0);
        rig.advance(180ms);
        EXPECT_FALSE(rig.panel.isVisible());
        return;
    }
    EXPECT_EQ(rig.controller->pill().model().phase(), row.shown);
    ASSERT_TRUE(rig.panel.isVisible());
    rig.advance(Duration(row.hideAfterMs - 1));
    EXPECT_EQ(rig.panel.alpha(), 1);
    rig.advance(1ms);
    EXPECT_EQ(rig.panel.alpha(), 0);
    rig.advance(180ms);
    EXPECT_FALSE(rig.panel.isVisible());
}

// Holds the key for half a second and waits for the service's answer.
void dictate(DictationRig& rig) {
    rig.hold(500ms);
    // The answer arrives once the service's latency has passed after the release.
    rig.advance(rig.service.latency);
}

// Only letters and digits are kept, so "network error, take not storable" becomes
// "networkerrortakenotstorable".
std::string pillRowName(const ::testing::TestParamInfo<PillRow>& row) {
    std::string name;
    for (char c : std::string(row.param.situation))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryText, DictationPillTexts,
    ::testing::Values(
        PillRow{"recorder cannot start", [](DictationRig& r) { r.recorders.refuseToRecord = true; },
                [](DictationRig& r) { r.press(); }, PillPhase::message("Couldn't start the microphone", true), 1800},
        PillRow{"microphone denied", [](DictationRig& r) { r.microphone.status = Microphone::Authorization::denied; },
                [](DictationRig& r) { r.press(); }, PillPhase::message("Allow the microphone to dictate", true), 1800},
        PillRow{"signed out at the start", [](DictationRig& r) { r.signOut(); }, [](DictationRig& r) { r.press(); },
                PillPhase::message("Sign in to Tandemo to dictate", true), 2500},
        PillRow{"escape with a recording", nothing,
                [](DictationRig& r) {
                    // Escape during a recording offers undo for 5000 ms, the longest time in the
                    // table.
                    r.press();
                    r.escape();
                },
                PillPhase::undo("Cancelled"), 5000},
        PillRow{"recording unreadable", nothing,
                [](DictationRig& r) {
                    // The take file is deleted before the release, so sending finds no recording
                    // to read.
                    r.press();
                    r.advance(500ms);
                    QFile::remove(r.paths.temporary() + QLatin1Char('/') + r.takeFiles().value(0));
                    r.release();
                    r.settle();
                },
                PillPhase::message("Couldn't read the recording", true), 1800},
        PillRow{"network error", [](DictationRig& r) { r.service.answer(DictationError::network("offline")); },
                dictate, PillPhase::message("No connection — take saved, retry from the menu", true), 2800},
        PillRow{"network error, take not storable",
                [](DictationRig& r) {
                    // When the store cannot take the failed take, the pill shows the generic 1800
                    // ms failure instead of "take saved".
                    r.service.answer(DictationError::network("offline"));
                    blockFailedTakeStore(r);
                },
                dictate, PillPhase::message("Couldn't transcribe that", true), 1800},
        PillRow{"service error",
                [](DictationRig& r) { r.service.answer(DictationError::server("quota_exceeded", "", false)); },
                dictate, PillPhase::message("Out of transcription minutes", true), 2800},
        PillRow{"other error", [](DictationRig& r) { r.service.failure = true; }, dictate,
                PillPhase::message("Couldn't transcribe that", true), 1800},
        PillRow{"empty result", [](DictationRig& r) { r.service.answer(ScriptedDictationService::text(" \n\t ")); },
                dictate, PillPhase::message("Didn't catch any speech", true), 1800},
        PillRow{"copied, focus not a text input",
                [](DictationRig& r) { r.accessibility.focus[321] = fakes::FakeElement{"AXButton", false, false}; },
                dictate, PillPhase::message(pasteHint, false), 2200},
        PillRow{"copied, no accessibility", [](DictationRig& r) { r.accessibility.trusted = false; }, dictate,
                PillPhase::message("Copied — allow Accessibility to paste automatically", true), 3000},
        PillRow{"pasted where nothing tells the focus",
                [](DictationRig& r) {
                    // With the focus unknown the text is still pasted, and the pill adds that it
                    // is on the clipboard.
                    r.accessibility.focus.clear();
                    r.accessibility.focusUnknown = {321, std::nullopt};
                },
                dictate, PillPhase::message("Pasted — also on the clipboard", false), 2200},
        PillRow{"pasted", nothing, dictate, PillPhase::processing(), 0}),
    pillRowName);

struct OutcomeRow {
    const char* name;
    std::function<void(ScriptedDictationService&)> script;
    bool keptForRetry;
    int signInRequests;
};
void PrintTo(const OutcomeRow& row, std::ostream* os) { *os << row.name; }

class DictationOutcomes : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(DictationOutcomes, DecideWhetherTheTakeIsKept) {
    const OutcomeRow& row = GetParam();
    DictationRig rig;
    // The answer is scripted before start, so the first dictation gets it.
    row.script(rig.service);
    rig.start();
    dictate(rig);
    EXPECT_EQ(rig.controller->hasFailedTake(), row.keptForRetry);
    EXPECT_EQ(QFileInfo::exists(rig.failedTakeFile()), row.keptForRetry);
    // Whether kept or not, no loose take file remains in the temporary folder.
    EXPECT_TRUE(rig.takeFiles().isEmpty()); // moved into the store or deleted
    EXPECT_EQ(rig.signInRequests, row.signInRequests);
    if (row.keptForRetry) {
        // The stored identifier is the first upload's UUID, upper-case and without braces.
        EXPECT_EQ(rig.preferences.stringValue(PreferenceKey::failedTakeId),
                  rig.service.uploads.at(0).id.toString(QUuid::WithoutBraces).toUpper());
    }
}

std::string outcomeRowName(const ::testing::TestParamInfo<OutcomeRow>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, DictationOutcomes,
    ::testing::Values(
        OutcomeRow{"Transcribed", [](ScriptedDictationService&) {}, false, 0},
        OutcomeRow{"Network", [](ScriptedDictationService& s) { s.answer(DictationError::network("down")); }, true, 0},
        OutcomeRow{"SignedOut", [](ScriptedDictationService& s) { s.answer(DictationError::signedOut()); }, true, 1},
        OutcomeRow{"RetryableServerError",
                   [](ScriptedDictationService& s) { s.answer(DictationError::server("busy", "", true)); }, true, 0},
        OutcomeRow{"NoSpeech",
                   [](ScriptedDictationService& s) { s.answer(DictationError::server("no_speech", "", false)); },
                   false, 0},
        OutcomeRow{"OtherFailure", [](ScriptedDictationService& s) { s.failure = true; }, true, 0}),
    outcomeRowName);

TEST_F(DictationControllerTest, ATakeTheStoreCouldNotKeepLeavesNothingToRetry) {
    // With the store blocked, a network failure keeps nothing: no flag, no stored identifier, no
    // file.
    rig.service.answer(DictationError::network("down"));
    rig.start();
    blockFailedTakeStore(rig);
    dictate(rig);
    EXPECT_FALSE(rig.controller->hasFailedTake());
    EXPECT_EQ(rig.preferences.stringValue(PreferenceKey::failedTakeId), std::nullopt);
    EXPECT_TRUE(rig.takeFiles().isEmpty());
}

TEST_F(DictationControllerTest, AFailedTakeIsRetriedWithItsFirstIdentifierUntilItGoesThrough) {
    // Two answers are scripted in order: the dictation gets the network error, and the first retry
    // gets the retryable "busy" error.
    rig.service.answer(DictationError::network("down"));
    rig.service.answer(DictationError::server("busy", "", true));
    rig.start();
    dictate(rig);
    const QUuid first = rig.service.uploads.at(0).id;

    rig.controller->retryFailedTake(); // fails again: the store keeps it
    rig.advance(1s);
    EXPECT_TRUE(rig.controller->hasFailedTake());
    rig.controller->retryFailedTake();
    rig.advance(1s);
    // Three uploads (the dictation and two retries) all share the first identifier; success clears
    // the file and the stored identifier.
    ASSERT_EQ(rig.service.uploads.size(), 3u);
    EXPECT_EQ(rig.service.uploads[1].id, first);
    EXPECT_EQ(rig.service.uploads[2].id, first);
    EXPECT_FALSE(rig.controller->hasFailedTake());
    EXPECT_FALSE(QFileInfo::exists(rig.failedTakeFile()));
    EXPECT_EQ(rig.preferences.stringValue(PreferenceKey::failedTakeId), std::nullopt);

    // With no failed take, a retry neither uploads nor leaves idle.
    rig.controller->retryFailedTake(); // nothing left
    EXPECT_EQ(rig.controller->phase(), Phase::idle);
    EXPECT_EQ(rig.service.uploads.size(), 3u);
}

TEST_F(DictationControllerTest, AStoredFailedTakeIsKnownAtConstruction) {
    // A stored file together with a stored identifier is enough for start to report a failed take.
    testing::writeFile(rig.failedTakeFile(), "audio");
    rig.preferences.setValue(PreferenceKey::failedTakeId, QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_TRUE(rig.start().hasFailedTake());
}

TEST_F(DictationControllerTest, SpacesAroundTheTextAreTrimmedAndOnlyRealTextIsRemembered) {
    // The second answer is only spaces, so it neither replaces lastText nor causes a second paste.
    rig.service.answer(ScriptedDictationService::text(QStringLiteral("\n  Hello there.  \n")));
    rig.service.answer(ScriptedDictationService::text(QStringLiteral("   ")));
    rig.start();
    dictate(rig);
    EXPECT_EQ(rig.controller->lastText(), "Hello there.");
    EXPECT_EQ(rig.keySynth.pastes, 1);
    rig.advance(1s);
    dictate(rig);
    EXPECT_EQ(rig.controller->lastText(), "Hello there.");
    EXPECT_EQ(rig.keySynth.pastes, 1);
}

TEST_F(DictationControllerTest, LevelsAreSampledEveryFiftyMillisecondsFromTheAveragePower) {
    // The levels map the powers like this: -50 dB gives 0, -25 dB gives 0.5, 0 dB and above give
    // 1, and NaN or anything below -50 dB gives 0.
    rig.recorders.powers = {-50.0f, -25.0f, 0.0f, 6.0f, std::numeric_limits<float>::quiet_NaN(), -80.0f};
    rig.start();
    rig.press();
    rig.advance(49ms);
    // Before the first 50 ms sample all 22 levels are 0.
    EXPECT_EQ(rig.controller->pill().model().levels(), QList<qreal>(22, 0.0));
    rig.advance(1ms + 5 * 50ms);
    const QList<qreal> levels = rig.controller->pill().model().levels();
    // Six samples by 300 ms fill the last six of the 22 slots, which start at index 16.
    EXPECT_EQ(levels.mid(16), (QList<qreal>{0.0, 0.5, 1.0, 1.0, 0.0, 0.0}));
}

TEST_F(DictationControllerTest, TheStartAndEveryTrustChangeAreLoggedAndTheKeyMonitorReinstalled) {
    rig.accessibility.trusted = false;
    rig.start();
    // An untrusted start logs one launch line, installs the key monitor twice and does not ask
    // applications to publish their trees.
    EXPECT_EQ(rig.log.messages(), QStringList{"launch /opt/tandemo/bin/tandemo AXIsProcessTrusted=false accessibility=false"});
    EXPECT_EQ(rig.keys.installs(), 2);
    EXPECT_EQ(rig.accessibility.switchOns, 0);
    int announced = 0;
    QObject::connect(rig.controller.get(), &DictationController::accessibilityChanged, [&announced] { ++announced; });

    // Granted in the settings: the 2 s poll notices it.
    rig.accessibility.trusted = true;
    // The poll runs every 2 s: at 1999 ms nothing is announced, and at 2000 ms the grant is seen
    // and the monitor is installed twice more.
    rig.advance(1999ms);
    EXPECT_EQ(announced, 0);
    rig.advance(1ms);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(rig.keys.installs(), 4);
    EXPECT_EQ(rig.log.messages().last(), "accessibility → true (AXIsProcessTrusted=true)");
    // Applications asked to publish their trees from then on, once.
    EXPECT_EQ(rig.accessibility.switchOns, 1);

    // Revoked, and announced by the platform: noticed 0.3 s later.
    rig.accessibility.trusted = false;
    rig.accessibility.announceTrustChange();
    // An announced trust change is picked up 300 ms later, without waiting for the poll.
    rig.advance(300ms);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(rig.log.messages().last(), "accessibility → false (AXIsProcessTrusted=false)");
    rig.advance(10s);
    EXPECT_EQ(announced, 2); // unchanged since: nothing more
    // Three log lines in all: the launch and the two changes. The publish request stays at one
    // after revocation.
    EXPECT_EQ(rig.log.messages().size(), 3);
    EXPECT_EQ(rig.accessibility.switchOns, 1);
}

TEST_F(DictationControllerTest, ATrustedLaunchAsksApplicationsToPublishTheirTreesAtOnce) {
    rig.accessibility.trusted = true;
    rig.start();
    // A launch that is already trusted asks once at start and never again.
    EXPECT_EQ(rig.accessibility.switchOns, 1);
    rig.advance(10s);
    EXPECT_EQ(rig.accessibility.switchOns, 1);
}

TEST_F(DictationControllerTest, TheSignedInFlagFollowsTheCookies) {
    rig.start();
    EXPECT_EQ(rig.controller->signedIn(), true);
    rig.signOut();
    rig.settle();
    EXPECT_EQ(rig.controller->signedIn(), false);

    // A take sent while signed out is kept and asks for sign-in.
    rig.cookies.set({Cookie{"session", "s3cr3t", "127.0.0.1", std::nullopt}});
    rig.press();
    rig.advance(500ms);
    rig.signOut();
    rig.release();
    rig.settle();
    EXPECT_EQ(rig.controller->signedIn(), false);
    EXPECT_EQ(rig.controller->pill().model().phase(), PillPhase::message("Sign in to Tandemo to dictate", true));
    EXPECT_TRUE(rig.controller->hasFailedTake());
    EXPECT_EQ(rig.signInRequests, 1);
    EXPECT_TRUE(rig.service.uploads.empty());
}

TEST_F(DictationControllerTest, TheCancelSoundFollowsThePreference) {
    // With sounds off, Escape still keeps the take and only the sound is skipped.
    rig.preferences.setValue(PreferenceKey::dictationSounds, false);
    rig.start();
    rig.press();
    rig.escape();
    EXPECT_TRUE(rig.soundPlayer.calls.isEmpty());
    EXPECT_TRUE(rig.controller->hasCancelledTake());
}

TEST_F(DictationControllerTest, TheHandsFreeHintNamesTheChosenKey) {
    HotkeyChoice::setCurrent(rig.preferences, HotkeyChoice::rightCommand);
    rig.start();
    // Down, up, down with no time passing is a double tap on Right Command, which makes the take
    // hands-free.
    rig.keys.flagsChanged(KeyCode::rightCommand, ModifierMask::command);
    rig.keys.flagsChanged(KeyCode::rightCommand, 0);
    rig.keys.flagsChanged(KeyCode::rightCommand, ModifierMask::command);
    rig.settle();
    EXPECT_EQ(rig.controller->mode(), Mode::handsFree);
    EXPECT_EQ(rig.controller->pill().model().hotkeyName(), "Right ⌘");
}

} // namespace
} // namespace tandemo
