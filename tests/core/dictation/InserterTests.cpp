/*
 * Tests the inserter, which puts dictated text into the frontmost application's focus. It
 * describes the focus through the accessibility fake, asking the frontmost process and then the
 * system-wide element. It then pastes through the pasteboard with a synthesized paste key, types,
 * or only copies, and logs one line per insert naming the outcome, the reason and the frontmost
 * identifier. After a paste the earlier pasteboard items come back on the virtual clock, unless
 * the user copied meanwhile. Where reads are counted, the restore waits for the target to read.
 */
#include "core/dictation/Inserter.h"
#include "core/permissions/Permissions.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeKeySynth.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePaths.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;
using fakes::FakeElement;

// Its pid, 321, keys this application's entry in the fake's focus map.
const RunningApplication editor{321, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};

PasteboardItem item(std::vector<std::pair<QString, QByteArray>> representations) {
    return PasteboardItem{std::move(representations)};
}

class InserterTest : public ::testing::Test {
protected:
    InserterTest() {
        accessibility.trusted = true;
        workspace.frontmost = editor;
        // Captures the pasteboard at the moment the paste key is sent, before any restore.
        keySynth.onPaste = [this] { atPaste = pasteboard.items(); };
    }

    fakes::VirtualClock clock;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeMicrophone microphone;
    fakes::FakeApplication application;
    fakes::FakeAppInfo appInfo;
    fakes::FakePaths paths;
    fakes::FakePasteboard pasteboard;
    fakes::FakeKeySynth keySynth;
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
    Inserter inserter{{accessibility, pasteboard, keySynth, workspace, permissions, clock}};
    LogRecorder log;
    std::vector<PasteboardItem> atPaste;
};

TEST_F(InserterTest, FocusIsDescribedByRoleSelectionAndEditability) {
    using Kind = Inserter::FocusDescription::Kind;
    struct Case {
        const char* name;
        std::optional<FakeElement> element;
        Kind kind;
        const char* summary;
    };
    // Text roles count by name alone, even with selection and editability false. A web area counts
    // through its settable selection, and a group through AXEditable. Buttons and unreadable roles
    // are other.
    const Case cases[] = {
        {"nothing", std::nullopt, Kind::other, "nothing focused"},
        {"text field", FakeElement{"AXTextField", false, false}, Kind::textInput, "role=AXTextField"},
        {"text area", FakeElement{"AXTextArea", std::nullopt, std::nullopt}, Kind::textInput, "role=AXTextArea"},
        {"combo box", FakeElement{"AXComboBox", std::nullopt, std::nullopt}, Kind::textInput, "role=AXComboBox"},
        {"search field", FakeElement{"AXSearchField", std::nullopt, std::nullopt}, Kind::textInput,
         "role=AXSearchField"},
        {"web area", FakeElement{"AXWebArea", true, std::nullopt}, Kind::textInput,
         "role=AXWebArea selection settable"},
        {"editable group", FakeElement{"AXGroup", false, true}, Kind::textInput, "role=AXGroup AXEditable"},
        {"button", FakeElement{"AXButton", false, false}, Kind::other, "role=AXButton"},
        {"unreadable role", FakeElement{std::nullopt, std::nullopt, std::nullopt}, Kind::other, "role=?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accessibility.focus.clear();
        // Without an entry for the editor's pid, the frontmost application has nothing focused.
        if (c.element) accessibility.focus[editor.pid] = *c.element;
        EXPECT_EQ(inserter.describeFocus(), (Inserter::FocusDescription{c.kind, QString::fromUtf8(c.summary)}));
    }
}

// What the frontmost application and the desktop tell of the focus decides
// between pasting, pasting blind and copying: "-" where nothing has the
// focus, "?" where nothing tells.
TEST_F(InserterTest, AFocusNothingTellsOfIsPastedIntoAndTheTextLeftOnTheClipboard) {
    struct Case {
        const char* name;
        bool frontmostKnown;
        const char* frontAnswer;   // a role, "-" or "?"
        const char* desktopAnswer; // a role, "-" or "?"
        Inserter::Outcome outcome;
        const char* logLine;
        const char* clipboardAfter;
    };
    const char* const front = " front=org.gnome.TextEditor";
    // The table traces like this: a silent front with a focused text field on the desktop pastes
    // and later restores the user's text. A silent front with nothing on the desktop pastes blind
    // and leaves the dictated text on the clipboard.
    const Case cases[] = {
        {"the application shows no focus, nor does the desktop", true, "?", "-", Inserter::Outcome::pastedFocusUnknown,
         "insert → pasted (focus unknown: nothing focused)", "Hello there."},
        {"neither the application nor the desktop answers", true, "?", "?", Inserter::Outcome::pastedFocusUnknown,
         "insert → pasted (focus unknown: nothing focused)", "Hello there."},
        {"the desktop knows the focused field", true, "?", "AXTextField", Inserter::Outcome::pasted,
         "insert → pasted (role=AXTextField)", "user's"},
        {"the desktop knows a focused button", true, "?", "AXButton", Inserter::Outcome::copied,
         "insert → copied (not a text input: role=AXButton)", "Hello there."},
        {"the application has nothing focused", true, "-", "-", Inserter::Outcome::copied,
         "insert → copied (not a text input: nothing focused)", "Hello there."},
        {"no application in front, no window active", false, "", "-", Inserter::Outcome::copied,
         "insert → copied (not a text input: nothing focused)", "Hello there."},
        {"no application in front, the bus silent", false, "", "?", Inserter::Outcome::pastedFocusUnknown,
         "insert → pasted (focus unknown: nothing focused)", "Hello there."},
    };
    // "?" marks the pid as unknown. "-" or an empty string adds no entry, meaning nothing focused.
    // Any other text is a role with selection and editability false.
    const auto answer = [this](std::optional<qint64> pid, const char* text) {
        const QString what = QString::fromUtf8(text);
        if (what == u"?") accessibility.focusUnknown.insert(pid);
        else if (what != u"-" && !what.isEmpty()) accessibility.focus[pid] = FakeElement{what, false, false};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accessibility.focus.clear();
        accessibility.focusUnknown.clear();
        if (c.frontmostKnown) workspace.frontmost = editor;
        else workspace.frontmost.reset();
        answer(editor.pid, c.frontAnswer);
        answer(std::nullopt, c.desktopAnswer);
        // A known clipboard before each case, so clipboardAfter shows whether the insert restored
        // it ("user's") or left the dictated text.
        pasteboard.copyFromOtherApplication({item({{"text/plain;charset=utf-8", "user's"}})});
        keySynth.pastes = 0;
        log.clear();

        EXPECT_EQ(inserter.insert(QStringLiteral("Hello there.")), c.outcome);
        // The log line ends with the frontmost identifier, or front=? when no application is in
        // front.
        const QString logged = QString::fromUtf8(c.logLine) + (c.frontmostKnown ? front : " front=?");
        EXPECT_EQ(log.messages(), QStringList{logged});
        const bool pastes =
            c.outcome == Inserter::Outcome::pasted || c.outcome == Inserter::Outcome::pastedFocusUnknown;
        EXPECT_EQ(keySynth.pastes, pastes ? 1 : 0);
        // 10s is past the longest restore wait exercised below (5000ms), so the clipboard is final
        // here.
        clock.advance(10s);
        EXPECT_EQ(pasteboard.text(), QString::fromUtf8(c.clipboardAfter));
    }
}

TEST_F(InserterTest, AFocusNothingTellsOfGetsTheTextAsACopyWouldLeaveIt) {
    // Neither the frontmost application nor the system-wide element answers.
    accessibility.focusUnknown = {editor.pid, std::nullopt};
    EXPECT_EQ(inserter.insert(QStringLiteral("Hello there.")), Inserter::Outcome::pastedFocusUnknown);
    // Clipboard managers keep it: it is the user's to paste again.
    EXPECT_EQ(atPaste, (std::vector<PasteboardItem>{item({{"text/plain;charset=utf-8", "Hello there."}})}));
}

TEST_F(InserterTest, TheSystemWideFocusServesWhenTheFrontmostApplicationHasNone) {
    // Only the system-wide element has a focus here; the queries show pid 321 asked first, then
    // the system-wide element.
    accessibility.focus[std::nullopt] = FakeElement{"AXTextArea", std::nullopt, std::nullopt};
    EXPECT_EQ(inserter.describeFocus().summary, "role=AXTextArea");
    EXPECT_EQ(accessibility.focusQueries, (std::vector<std::optional<qint64>>{321, std::nullopt}));

    // With no frontmost application, the system-wide focus still leads to a paste, logged with
    // front=?.
    workspace.frontmost.reset();
    EXPECT_EQ(inserter.insert(QStringLiteral("Hi")), Inserter::Outcome::pasted);
    EXPECT_EQ(log.messages(), QStringList{"insert → pasted (role=AXTextArea) front=?"});
}

TEST_F(InserterTest, PastingMarksTheTextAndPutsEveryItemBackAfterSixTenthsOfASecond) {
    // Two items, one with two representations and one holding binary image data, so the restore
    // must bring back every item and representation.
    const std::vector<PasteboardItem> before{
        item({{"text/plain;charset=utf-8", "first"}, {"text/html", "<b>first</b>"}}),
        item({{"image/png", QByteArray("\x89PNG", 4)}})};
    pasteboard.copyFromOtherApplication(before);
    accessibility.focus[editor.pid] = FakeElement{"AXTextField", std::nullopt, std::nullopt};

    EXPECT_EQ(inserter.insert(QStringLiteral("Hello there.")), Inserter::Outcome::pasted);
    EXPECT_EQ(log.messages(), QStringList{"insert → pasted (role=AXTextField) front=org.gnome.TextEditor"});
    EXPECT_EQ(keySynth.pastes, 1);
    // The pasted item carries the text plus two empty marker representations.
    EXPECT_EQ(atPaste, (std::vector<PasteboardItem>{item({{"text/plain;charset=utf-8", "Hello there."},
                                                         {"org.nspasteboard.TransientType", ""},
                                                         {"org.nspasteboard.AutoGeneratedType", ""}})}));
    // The restore falls exactly at 600ms: at 599ms the dictated text is still there.
    clock.advance(599ms);
    EXPECT_EQ(pasteboard.text(), "Hello there.");
    clock.advance(1ms);
    EXPECT_EQ(pasteboard.items(), before);
}

TEST_F(InserterTest, WhereReadsAreCountedTheRestoreWaitsForThePasteToReadTheText) {
    // A busy machine can deliver the paste chord long after the restore delay:
    // restoring before the target has read would paste the old clipboard.
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> readAt; // after the paste; never when absent
        std::chrono::milliseconds restoredBy;
        bool logged;
    };
    // With a read at 10ms the restore keeps its 600ms delay. A read at 1250ms pushes it past the
    // delay, to between 1300ms and one readCheckInterval later. With no read it gives up by 5000ms
    // and logs a second line.
    const Case cases[] = {
        {"read at once", 10ms, 600ms, false},
        {"read late", 1250ms, 1300ms, false},
        {"never read", std::nullopt, 5000ms, true},
    };
    const std::vector<PasteboardItem> before{item({{"text/plain;charset=utf-8", "old"}})};
    accessibility.focus[editor.pid] = FakeElement{"AXTextField", std::nullopt, std::nullopt};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so each case counts only the reads of its own paste.
        pasteboard.reads = 0;
        pasteboard.copyFromOtherApplication(before);
        log.clear();
        ASSERT_EQ(inserter.insert(QStringLiteral("Dictated.")), Inserter::Outcome::pasted);
        std::chrono::milliseconds elapsed{0};
        if (c.readAt) {
            clock.advance(*c.readAt);
            elapsed = *c.readAt;
            pasteboard.readByOtherApplication();
        }
        // Subtracting the time already advanced stops the clock 1ms before restoredBy.
        clock.advance(c.restoredBy - elapsed - 1ms);
        EXPECT_EQ(pasteboard.text(), "Dictated.");
        // The restore is due within one check interval after restoredBy.
        clock.advance(1ms + Inserter::readCheckInterval);
        EXPECT_EQ(pasteboard.items(), before);
        EXPECT_EQ(log.messages().size(), c.logged ? 2 : 1) << log.messages().join(u'\n').toStdString();
    }
}

TEST_F(InserterTest, AnEmptyClipboardIsLeftEmptyAfterThePaste) {
    accessibility.focus[editor.pid] = FakeElement{"AXTextField", std::nullopt, std::nullopt};
    inserter.insert(QStringLiteral("Hello"));
    clock.advance(600ms);
    // An empty clipboard before the paste is emptied again, not left holding the dictated text.
    EXPECT_TRUE(pasteboard.items().empty());
}

TEST_F(InserterTest, ACopyWithinTheRestoreDelayWins) {
    accessibility.focus[editor.pid] = FakeElement{"AXTextField", std::nullopt, std::nullopt};
    pasteboard.copyFromOtherApplication({item({{"text/plain;charset=utf-8", "old"}})});
    inserter.insert(QStringLiteral("Hello"));
    clock.advance(300ms);
    const std::vector<PasteboardItem> copied{item({{"text/plain;charset=utf-8", "user's copy"}})};
    // A copy at 300ms makes the restore due at 600ms stand down, so the user's copy is still there
    // after 1.3s.
    pasteboard.copyFromOtherApplication(copied);
    clock.advance(1s);
    EXPECT_EQ(pasteboard.items(), copied);
}

TEST_F(InserterTest, ASecondPasteWithinTheDelayRestoresWhatWasThereJustBeforeIt) {
    accessibility.focus[editor.pid] = FakeElement{"AXTextField", std::nullopt, std::nullopt};
    pasteboard.copyFromOtherApplication({item({{"text/plain;charset=utf-8", "old"}})});
    inserter.insert(QStringLiteral("First"));
    clock.advance(300ms);
    // The second insert saves "First" as what to restore. The first restore, due at 600ms, stands
    // down, and the second, at 900ms, puts back "First", not "old".
    inserter.insert(QStringLiteral("Second"));
    clock.advance(300ms);
    EXPECT_EQ(pasteboard.text(), "Second"); // the first restore stood down
    clock.advance(300ms);
    EXPECT_EQ(pasteboard.items().size(), 1u);
    EXPECT_EQ(pasteboard.text(), "First");
}

TEST_F(InserterTest, WithoutATextInputOrTrustTheTextIsOnlyCopied) {
    accessibility.focus[editor.pid] = FakeElement{"AXButton", false, false};
    EXPECT_EQ(inserter.insert(QStringLiteral("Hello")), Inserter::Outcome::copied);
    // Without trust the text is copied whatever the focus.
    accessibility.trusted = false;
    EXPECT_EQ(inserter.insert(QStringLiteral("Again")), Inserter::Outcome::copiedNoAccessibility);

    EXPECT_EQ(log.messages(),
              QStringList({"insert → copied (not a text input: role=AXButton) front=org.gnome.TextEditor",
                           "insert → copied (no Accessibility; AXIsProcessTrusted=false) front=org.gnome.TextEditor"}));
    // Neither insert sent the paste key. Nothing restores after a copy, so "Again" is still there
    // 10s later.
    EXPECT_EQ(keySynth.pastes, 0);
    EXPECT_EQ(pasteboard.items(), (std::vector<PasteboardItem>{item({{"text/plain;charset=utf-8", "Again"}})}));
    clock.advance(10s);
    EXPECT_EQ(pasteboard.text(), "Again");
}

TEST_F(InserterTest, WhereTheClipboardCannotReachTheFocusedApplicationTheTextIsTyped) {
    struct Case {
        const char* name;
        bool focusKnown; // a text field, else nothing tells
        bool reachesFocused;
        bool canType;
        Inserter::Outcome outcome;
        const char* logLine;
        int pastes;
        QStringList typed;
        std::optional<QString> clipboardAfter;
    };
    const std::vector<PasteboardItem> before{item({{"text/plain;charset=utf-8", "user's"}})};
    // When the pasteboard does not reach the focused application, a known text field gets the text
    // typed. That insert still reports pasted and leaves the clipboard alone. If typing is
    // impossible too, or the focus is unknown, the text is only copied.
    const Case cases[] = {
        {"the clipboard reaches it: pasted as ever", true, true, true, Inserter::Outcome::pasted,
         "insert → pasted (role=AXTextField) front=org.gnome.TextEditor", 1, {}, QStringLiteral("user's")},
        {"it does not: typed, the clipboard untouched", true, false, true, Inserter::Outcome::pasted,
         "insert → typed (role=AXTextField) front=org.gnome.TextEditor", 0, {"Hello there."}, QStringLiteral("user's")},
        {"neither: copied, nothing stale pasted", true, false, false, Inserter::Outcome::copied,
         "insert → copied (cannot paste or type here: role=AXTextField) front=org.gnome.TextEditor", 0, {},
         QStringLiteral("Hello there.")},
        {"it does not, and nothing tells the focus: copied, no keys that may be shortcuts", false, false, true,
         Inserter::Outcome::copied,
         "insert → copied (cannot paste or type here: focus unknown: nothing focused) front=org.gnome.TextEditor", 0,
         {}, QStringLiteral("Hello there.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accessibility.focus.clear();
        accessibility.focusUnknown.clear();
        if (c.focusKnown) accessibility.focus[editor.pid] = FakeElement{"AXTextField", std::nullopt, std::nullopt};
        else accessibility.focusUnknown = {editor.pid, std::nullopt};
        pasteboard.copyFromOtherApplication(before);
        // Both switches reset per case, since each case sets them afresh.
        pasteboard.reachesFocused = c.reachesFocused;
        keySynth.canType = c.canType;
        keySynth.typed.clear();
        keySynth.pastes = 0;
        log.clear();

        EXPECT_EQ(inserter.insert(QStringLiteral("Hello there.")), c.outcome);
        EXPECT_EQ(log.messages(), QStringList{QString::fromUtf8(c.logLine)});
        EXPECT_EQ(keySynth.pastes, c.pastes);
        EXPECT_EQ(keySynth.typed, c.typed);
        clock.advance(1s);
        // "user's" where the clipboard was restored or never touched, the dictated text where it
        // was only copied.
        EXPECT_EQ(pasteboard.text(), c.clipboardAfter);
    }
}

TEST_F(InserterTest, PreparingApplicationsSwitchesTheirTreesOnOnlyWhenTrusted) {
    inserter.prepareApplications();
    // switchOns counts trusted calls only; the untrusted call leaves it at 1.
    EXPECT_EQ(accessibility.switchOns, 1);
    accessibility.trusted = false;
    inserter.prepareApplications();
    EXPECT_EQ(accessibility.switchOns, 1);
}

TEST_F(InserterTest, PreparingAsksOnlyATrustedFrontmostApplicationToBuildItsTree) {
    inserter.prepareFrontmostApp();
    // Writes AXManualAccessibility=true to pid 321. With no frontmost application, or without
    // trust, nothing more is written.
    EXPECT_EQ(accessibility.attributeWrites,
              (std::vector<fakes::FakeAccessibility::AttributeWrite>{{321, "AXManualAccessibility", true}}));
    workspace.frontmost.reset();
    inserter.prepareFrontmostApp();
    workspace.frontmost = editor;
    accessibility.trusted = false;
    inserter.prepareFrontmostApp();
    EXPECT_EQ(accessibility.attributeWrites.size(), 1u);
}

} // namespace
} // namespace tandemo
