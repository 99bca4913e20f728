/*
 * These tests drive SetupWindowController against the fakes of fakes::SetupDesktop: a fake clock,
 * preferences, permissions, microphone, calendar store, workspace and system audio capture. The
 * fixture builds the controller lazily, so a test can set fake state before the controller first
 * reads it, and marks its window shown because steps only refresh while it shows. Changes made
 * elsewhere are picked up at the next refresh tick, which falls one second later, or at once when
 * permissions announce a change. The tests also cover page navigation, the texts that name the
 * chosen dictation key, the platform key step and the actions behind the microphone, calendar and
 * system audio buttons.
 */
#include "core/setup/SetupWindowController.h"

#include "fakes/SetupDesktop.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;

// The foreign preference domain and key that globeKeyUsage reads; a stored integer 0 maps to
// GlobeKey::doNothing.
const QString keyboardDomain = QStringLiteral("com.apple.HIToolbox");
const QString fnUsage = QStringLiteral("AppleFnUsageType");

class SetupTest : public ::testing::Test, protected fakes::SetupDesktop {
protected:
    // Each test starts with the microphone undetermined and the Globe key set to do nothing, so
    // that step starts done. The temporary directory is created because the system audio check
    // writes its file there.
    SetupTest() {
        microphone.status = Microphone::Authorization::notDetermined;
        preferences.setForeignValue(keyboardDomain, fnUsage, qint64(0));
        QDir().mkpath(paths.temporary());
    }
    // Built on first use, so anything a test stores before its first setup() call is what the
    // controller sees when it is constructed. setWindowShown(true) starts the refresh ticks.
    SetupWindowController& setup() {
        if (!m_setup) {
            m_setup = std::make_unique<SetupWindowController>(setupPorts());
            m_setup->setWindowShown(true);
        }
        return *m_setup;
    }
    // The file the system audio check records to, and which must be gone once the check ends.
    QString checkFile() const { return QDir(paths.temporary()).filePath(QStringLiteral("tandemo-audio-check.aac")); }

private:
    std::unique_ptr<SetupWindowController> m_setup;
};

// Three pages: dictation, tryIt and meetings. go(-1) on the first page and go(+1) on the last
// leave the page where it is.
TEST_F(SetupTest, PagesMoveOneAtATimeBetweenTheFirstAndTheLast) {
    EXPECT_EQ(setup().page(), int(SetupWindowController::Page::dictation));
    EXPECT_EQ(setup().pageTitle(), QStringLiteral("Dictate anywhere"));
    setup().go(-1);
    EXPECT_EQ(setup().page(), int(SetupWindowController::Page::dictation));
    setup().go(+1);
    EXPECT_EQ(setup().pageTitle(), QStringLiteral("Give it a go"));
    setup().go(+1);
    EXPECT_EQ(setup().pageTitle(), QStringLiteral("Transcribe meetings"));
    setup().go(+1);
    EXPECT_EQ(setup().page(), int(SetupWindowController::Page::meetings));
    setup().go(-1);
    EXPECT_EQ(setup().page(), int(SetupWindowController::Page::tryIt));
}

// Every text inserts the current key's name. Choosing Right ⌥ hides the Globe key step, and a
// later change to Fn shows only at the tick: still hidden at 999 ms and shown at 1000 ms.
TEST_F(SetupTest, EveryTextNamesTheDictationKey) {
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    EXPECT_FALSE(setup().showsGlobeKeyStep());
    EXPECT_EQ(setup().subtitle(), QStringLiteral("Hold Right ⌥, speak, and let go. Tandemo cleans it up and types it "
                                                 "where your cursor is."));
    EXPECT_EQ(setup().accessibilityDetail(),
              QStringLiteral("To notice Right ⌥ while you're in another app, and to paste the text there."));
    EXPECT_EQ(setup().tryPlaceholder(), QStringLiteral("Click here, hold Right ⌥ and say something…"));
    setup().go(+1);
    EXPECT_EQ(setup().subtitle(),
              QStringLiteral("Double-tap Right ⌥ to keep talking hands-free, and tap it again to stop."));

    // Fn picked elsewhere: the Globe key step and the new name appear at the next tick.
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::fn);
    clock.advance(999ms);
    EXPECT_FALSE(setup().showsGlobeKeyStep());
    clock.advance(1ms);
    EXPECT_TRUE(setup().showsGlobeKeyStep());
    EXPECT_EQ(setup().tryPlaceholder(), QStringLiteral("Click here, hold Fn and say something…"));
}

// The sentence appears only for running apps whose accessibility tree is decidesAtStart and not
// yet published. Names are joined as "A", "A and B" or "A, B and C". The fake pids start at 100 so
// each running entry matches its tree entry.
TEST_F(SetupTest, TheAccessibilityStepNamesTheApplicationsToRestartOnce) {
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    accessibility.trusted = true;
    const QString detail = QStringLiteral("To notice Right ⌥ while you're in another app, and to paste the text there.");
    EXPECT_EQ(setup().accessibilityDetail(), detail);

    struct Case {
        QStringList names;
        const char* added;
    };
    const Case cases[] = {
        {{"Chromium"}, " Restart Chromium once so Tandemo can paste there."},
        {{"Chromium", "Designer"}, " Restart Chromium and Designer once so Tandemo can paste there."},
        {{"Chromium", "Designer", "Slack"}, " Restart Chromium, Designer and Slack once so Tandemo can paste there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(' ').toStdString());
        workspace.running.clear();
        accessibility.trees.clear();
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            workspace.running.push_back({100 + i, QString(), c.names[i]});
            accessibility.trees[100 + i] = {TreePublishing::decidesAtStart, false};
        }
        // The running list is read at a tick, so each case waits one second before its text is
        // checked.
        clock.advance(1s);
        EXPECT_EQ(setup().accessibilityDetail(), detail + QString::fromUtf8(c.added));
    }

    // Restarted: the application publishes its tree, and the sentence goes at the next tick.
    for (auto& [pid, tree] : accessibility.trees) tree.published = true;
    clock.advance(1s);
    EXPECT_EQ(setup().accessibilityDetail(), detail);
}

// With no stored hotkey the key named is terms.defaultKey, and that key does not bring in the
// Globe key step.
TEST_F(SetupTest, WithNoKeyStoredThePlatformsDefaultKeyIsNamedAndFnHasNoStep) {
    terms.defaultKey = KeyCode::rightOption;
    EXPECT_FALSE(setup().showsGlobeKeyStep());
    EXPECT_EQ(setup().keyName(), QStringLiteral("Right ⌥"));
    EXPECT_EQ(setup().tryPlaceholder(), QStringLiteral("Click here, hold Right ⌥ and say something…"));

    // A stored "fn" keeps Fn, and its step, where the keyboard reports the key.
    preferences.setValue(PreferenceKey::hotkey, QStringLiteral("fn"));
    // A stored "fn" is read at the next refresh, which brings back the Globe key step and the name
    // "Fn".
    clock.advance(SetupWindowController::refreshInterval);
    EXPECT_TRUE(setup().showsGlobeKeyStep());
    EXPECT_EQ(setup().keyName(), QStringLiteral("Fn"));
}

// globeKeyUsage maps integer 0 to doNothing, 1 to changeInputSource, 3 to dictation and any other
// integer, such as 7, to unknown. A missing value, the string "0" and a bool all read as emoji.
// Only doNothing makes the step done, so 2 leaves it undone.
TEST_F(SetupTest, TheGlobeKeyStepIsDoneOnlyWhenTheKeyDoesNothingElse) {
    const struct {
        std::optional<PreferenceValue> stored;
        GlobeKey usage;
    } cases[] = {
        {std::nullopt, GlobeKey::emoji},          {qint64(0), GlobeKey::doNothing},
        {qint64(1), GlobeKey::changeInputSource}, {qint64(3), GlobeKey::dictation},
        {qint64(7), GlobeKey::unknown},           {QStringLiteral("0"), GlobeKey::emoji},
        {true, GlobeKey::emoji},
    };
    for (const auto& c : cases) {
        fakes::FakePreferences domain;
        // Each case uses its own FakePreferences, so the fixture's stored 0 cannot leak into the
        // absent case.
        if (c.stored) domain.setForeignValue(keyboardDomain, fnUsage, *c.stored);
        EXPECT_EQ(globeKeyUsage(domain), c.usage) << (c.stored ? describe(*c.stored).toStdString() : "absent");
    }
    preferences.setForeignValue(keyboardDomain, fnUsage, qint64(2));
    EXPECT_FALSE(setup().globeKeyDone());
    EXPECT_EQ(setup().globeKeyTitle(), QStringLiteral("Globe key does nothing else"));
    EXPECT_EQ(setup().globeKeyDetail(), QStringLiteral("Set “Press Globe key to” to “Do Nothing”, or macOS opens "
                                                       "emoji or its own dictation too."));
    preferences.setForeignValue(keyboardDomain, fnUsage, qint64(0));
    clock.advance(SetupWindowController::refreshInterval);
    EXPECT_TRUE(setup().globeKeyDone());
}

TEST_F(SetupTest, APlatformStepForTheKeyTakesTheGlobeKeyRowWhateverTheKey) {
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    keyAccess.current = KeyAccessStep{false, QStringLiteral("Dictation shortcut"), QStringLiteral("Give it a key.")};
    // A separate controller built with a key access port; when that port reports a step, it takes
    // over the Globe key row's visibility, title, detail and settings button, even for Right ⌥.
    SetupWindowController withStep(setupPorts(&keyAccess));
    withStep.setWindowShown(true);
    EXPECT_TRUE(withStep.showsGlobeKeyStep());
    EXPECT_FALSE(withStep.globeKeyDone());
    EXPECT_EQ(withStep.globeKeyTitle(), QStringLiteral("Dictation shortcut"));
    EXPECT_EQ(withStep.globeKeyDetail(), QStringLiteral("Give it a key."));
    // The port is asked about the step using the key's display name.
    EXPECT_EQ(keyAccess.askedFor.last(), QStringLiteral("Right ⌥"));
    // With a platform step present, the settings button goes to the port and not to the workspace.
    withStep.openKeyboardSettings();
    EXPECT_EQ(keyAccess.settingsOpened, 1);
    EXPECT_TRUE(workspace.openedSettings.empty());

    // Done elsewhere (a key given, a permission granted): ticked at the next refresh.
    keyAccess.current->done = true;
    // The controller does not see a change made to the port until the next refresh tick.
    clock.advance(1s);
    EXPECT_TRUE(withStep.globeKeyDone());
    // Where the platform has no step, Fn keeps the Globe key step.
    keyAccess.current.reset();
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::fn);
    clock.advance(1s);
    EXPECT_TRUE(withStep.showsGlobeKeyStep());
    EXPECT_EQ(withStep.globeKeyTitle(), QStringLiteral("Globe key does nothing else"));
    // With no platform step left and Fn chosen, the button opens keyboard settings through the
    // workspace; the port's count stays at 1.
    withStep.openKeyboardSettings();
    EXPECT_EQ(keyAccess.settingsOpened, 1);
    EXPECT_EQ(workspace.openedSettings.size(), 1u);
}

// An announced permission change refreshes at once and emits changed exactly once. A change that
// is not announced, like the microphone below, waits for the tick. The try warning stays while
// either the microphone or accessibility is missing.
TEST_F(SetupTest, PermissionsShowWithinASecondOrAtOnceWhenAnnounced) {
    EXPECT_FALSE(setup().accessibilityDone());
    EXPECT_TRUE(setup().showsTryWarning());
    int changes = 0;
    QObject::connect(&setup(), &SetupWindowController::changed, [&] { ++changes; });

    accessibility.trusted = true;
    emit permissions.didChange();
    EXPECT_TRUE(setup().accessibilityDone());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(setup().showsTryWarning()); // the microphone is still missing

    microphone.status = Microphone::Authorization::authorized;
    clock.advance(SetupWindowController::refreshInterval);
    EXPECT_TRUE(setup().microphoneDone());
    EXPECT_FALSE(setup().showsTryWarning());
}

// A hidden window gets no ticks, however long the clock runs, so the old microphone status and
// Globe key state remain. Showing it again reads everything afresh; showing it a second time adds
// no second timer, so one interval still gives exactly one changed signal.
TEST_F(SetupTest, StepsRefreshOnlyWhileTheWindowShows) {
    EXPECT_FALSE(setup().microphoneDone());
    setup().setWindowShown(false);
    microphone.status = Microphone::Authorization::authorized;
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightCommand);
    clock.advance(SetupWindowController::refreshInterval * 30);
    EXPECT_FALSE(setup().microphoneDone()) << "no ticking behind a closed window";
    EXPECT_TRUE(setup().showsGlobeKeyStep());

    setup().setWindowShown(true);
    EXPECT_TRUE(setup().microphoneDone()) << "read afresh as it shows";
    EXPECT_FALSE(setup().showsGlobeKeyStep());
    setup().setWindowShown(true); // shown twice: still one tick a second
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::fn);
    int changes = 0;
    QObject::connect(&setup(), &SetupWindowController::changed, [&] { ++changes; });
    clock.advance(SetupWindowController::refreshInterval);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(setup().showsGlobeKeyStep());
}

// With grantOnRequest false, the first press asks once and leaves the microphone denied. The
// button then reads Open Settings, and a second press opens the microphone privacy anchor without
// asking again. runDue lets the fake clock run whatever the press scheduled.
TEST_F(SetupTest, TheMicrophoneButtonAsksFirstAndThenOpensSettings) {
    microphone.grantOnRequest = false;
    EXPECT_EQ(setup().microphoneButton(), QStringLiteral("Allow"));
    setup().allowMicrophone();
    clock.runDue();
    EXPECT_EQ(microphone.requests, 1);
    EXPECT_FALSE(setup().microphoneDone());
    EXPECT_EQ(setup().microphoneButton(), QStringLiteral("Open Settings"));

    setup().allowMicrophone();
    clock.runDue();
    EXPECT_EQ(microphone.requests, 1);
    ASSERT_FALSE(workspace.openedSettings.empty());
    EXPECT_EQ(workspace.openedSettings.back().second, Permissions::microphoneAnchor);
}

// Only fullAccess counts as done. notDetermined offers Connect and every other state offers Open
// Settings. calendar.refresh() makes the store's new status visible before the check.
TEST_F(SetupTest, TheCalendarStepFollowsTheCalendarsAccess) {
    const struct {
        CalendarAccess access;
        bool done;
        const char* button;
    } cases[] = {
        {CalendarAccess::notDetermined, false, "Connect"},   {CalendarAccess::denied, false, "Open Settings"},
        {CalendarAccess::restricted, false, "Open Settings"}, {CalendarAccess::writeOnly, false, "Open Settings"},
        {CalendarAccess::fullAccess, true, "Open Settings"},
    };
    for (const auto& c : cases) {
        store.status = c.access;
        calendar.refresh();
        EXPECT_EQ(setup().calendarDone(), c.done) << int(c.access);
        if (!c.done) {
            EXPECT_EQ(setup().calendarButton(), QString::fromUtf8(c.button)) << int(c.access);
        }
    }

    store.status = CalendarAccess::notDetermined;
    calendar.refresh();
    // Connecting sends exactly one access request, and the fake store's answer makes the step
    // done.
    setup().connectCalendar();
    clock.runDue();
    EXPECT_EQ(store.accessRequests, 1);
    EXPECT_TRUE(setup().calendarDone());
}

// The calendar and system audio details name the macOS places where the accounts and the
// permission live.
TEST_F(SetupTest, TheMeetingStepsNameThePlatformsPlaces) {
    EXPECT_EQ(setup().calendarDetail(), QStringLiteral("To offer transcribing meetings as they start and name them. "
                                                       "Uses your accounts in Internet Accounts (Google, Microsoft "
                                                       "365, iCloud)."));
    EXPECT_EQ(setup().systemAudioDetail(),
              QStringLiteral("To hear the other people on the call. If you said no, turn Tandemo on under Privacy & "
                             "Security › Screen & System Audio Recording."));
}

// Allowing marks the step done and the preference asked at once. It then starts a real capture
// into checkFile, and after systemAudioCheckLength the capture is stopped, released and its file
// deleted.
TEST_F(SetupTest, AllowingSystemAudioRecordsAMomentAndThrowsItAway) {
    EXPECT_FALSE(setup().systemAudioDone());
    setup().allowSystemAudio();
    EXPECT_TRUE(setup().systemAudioDone());
    EXPECT_TRUE(preferences.boolValue(PreferenceKey::meetingsSystemAudioAsked));
    ASSERT_EQ(systemAudio.created, 1);
    EXPECT_TRUE(systemAudio.last->isRunning());
    EXPECT_TRUE(QFile::exists(checkFile()));

    clock.advance(SetupWindowController::systemAudioCheckLength);
    EXPECT_EQ(systemAudio.last, nullptr) << "the check's capture is stopped and released";
    EXPECT_FALSE(QFile::exists(checkFile()));
}

// A capture that fails to start writes one log line and opens the screen capture settings anchor.
// The step still counts as done because the asked preference is stored.
TEST_F(SetupTest, AFailedSystemAudioCheckOpensItsSettingsAndStillCountsAsAsked) {
    LogRecorder log;
    systemAudio.failure = SystemAudioFailure{QStringLiteral("pa_stream_connect_record"), -3};
    setup().allowSystemAudio();
    EXPECT_TRUE(setup().systemAudioDone());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().front().startsWith(QStringLiteral("meeting: system audio check failed ")));
    ASSERT_FALSE(workspace.openedSettings.empty());
    EXPECT_EQ(workspace.openedSettings.back().second, Permissions::screenCaptureAnchor);

    // The answer is remembered for the next time the assistant is built.
    SetupWindowController again({permissions, microphone, calendar, preferences, terms, appInfo, paths, systemAudio,
                                 clock, clock});
    // A fresh controller over the same preferences reads meetingsSystemAudioAsked and starts with
    // the step done.
    EXPECT_TRUE(again.systemAudioDone());
}

// The try text belongs to the controller rather than to a page, so moving away and back keeps it.
TEST_F(SetupTest, TheTryTextSurvivesPageChanges) {
    setup().go(+1);
    setup().setTryText(QStringLiteral("hello there"));
    setup().go(+1);
    setup().go(-1);
    EXPECT_EQ(setup().tryText(), QStringLiteral("hello there"));
}

} // namespace
} // namespace tandemo
