// The delegate drives the real controllers over a fake desktop: the launch
// order, the wiring between the controllers, the setup decision, the presence
// and the quit guard.
#include "AppWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using tandemo::testing::App;
using ::testing::ElementsAre;

namespace {

// setUpBefore keeps setup from being offered. onShow records whether the global key monitor and
// the meeting detector were both running when the window appeared. The steps list fixes the build
// order, and the presence is set to regular once and activated once.
TEST(AppLaunch, BuildsEverythingInOrderStartsTheControllersAndShowsTheMainWindow) {
    App app;
    bool controllersStartedFirst = false;
    app.window.onShow = [&] {
        app.steps << QStringLiteral("main window shown");
        controllersStartedFirst = app.keys.globalCount() == 1 && app.detector.isRunning();
    };
    app.setUpBefore();
    app.launch();
    EXPECT_THAT(app.steps, ElementsAre("main menu", "main window", "session", "dictation", "meetings", "updater",
                                       "status menu", "main window shown"));
    EXPECT_TRUE(controllersStartedFirst) << "dictation and meetings start before the window shows";
    EXPECT_EQ(app.presence.policies, std::vector{AppPresence::Policy::regular});
    EXPECT_EQ(app.presence.activations, 1);
    EXPECT_EQ(app.setupPresentations, 0);
}

TEST(AppLaunch, EveryControllerCallbackReachesTheDelegate) {
    struct Case {
        const char* callback;
        std::function<void(App&)> call;
        bool showsTheWindow;
        bool presentsSetup;
    };
    // A fresh App per case. The sign-in and open callbacks show the main window a second time
    // after launch, while the setup callbacks present setup without another show.
    const Case cases[] = {
        {"dictation needs sign-in", [](App& a) { a.dictation->onNeedsSignIn(); }, true, false},
        {"dictation needs setup", [](App& a) { a.dictation->onNeedsSetup(); }, false, true},
        {"meeting opens the app", [](App& a) { a.meetings->onOpenApp(); }, true, false},
        {"meeting needs sign-in", [](App& a) { a.meetings->onNeedsSignIn(); }, true, false},
        {"status menu opens the app", [](App& a) { a.statusMenu->onOpen(); }, true, false},
        {"status menu sets up", [](App& a) { a.statusMenu->onSetup(); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        App app;
        app.setUpBefore();
        app.launch();
        c.call(app);
        // Lets the work that each callback schedules run before the counts are checked.
        app.settle();
        EXPECT_EQ(app.shows(), c.showsTheWindow ? 2 : 1);
        EXPECT_EQ(app.setupPresentations, c.presentsSetup ? 1 : 0);
    }
}

// Without setUpBefore, the signed-out launch shows the window twice. After the delegate is reset,
// none of the callbacks still held by the controllers, the window or the session observer adds a
// show or a setup.
TEST(AppLaunch, CallbacksThatOutliveTheDelegateDoNothing) {
    App app;
    app.launch();
    app.delegate.reset();
    app.dictation->onNeedsSignIn();
    app.dictation->onNeedsSetup();
    app.meetings->onOpenApp();
    app.statusMenu->onSetup();
    app.windowVisibilityChanged(false);
    app.signIn(); // the session observer
    app.settle();
    EXPECT_EQ(app.shows(), 2) << "shown at launch and again to sign in, nothing after";
    EXPECT_EQ(app.setupPresentations, 0);
}

// A signed-out launch shows the window again for sign-in and defers setup. Signing in opens setup
// once and stores setupShown; later cookie changes open nothing more. Asking for setup while
// signed in presents it directly.
TEST(AppSetupDecision, SignedOutSetupWaitsForTheCookieAndOpensOnce) {
    App app;
    app.launch();
    EXPECT_EQ(app.shows(), 2) << "shown at launch and again to sign in";
    EXPECT_TRUE(app.delegate->isAwaitingSignIn());
    EXPECT_EQ(app.setupPresentations, 0);

    app.signIn();
    EXPECT_EQ(app.setupPresentations, 1);
    EXPECT_FALSE(app.delegate->isAwaitingSignIn());
    app.cookies.add(Cookie{QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("127.0.0.1"), std::nullopt});
    app.settle();
    EXPECT_EQ(app.setupPresentations, 1) << "a second cookie change does not open it again";
    EXPECT_EQ(app.preferences.value(PreferenceKey::setupShown), PreferenceValue(true));
    EXPECT_TRUE(app.log.contains(QStringLiteral("setup: waiting for sign-in")));
    EXPECT_TRUE(app.log.contains(QStringLiteral("setup: signed in, opening setup")));

    app.delegate->showSetup(); // signed in now: straight to setup
    app.settle();
    EXPECT_EQ(app.setupPresentations, 2);
}

// When already signed in, launch offers setup if setupShown is false, the microphone is not
// authorized, or accessibility is not trusted. The main window shows exactly once in every case.
TEST(AppSetupDecision, LaunchOffersSetupOnlyWhenSomethingIsMissing) {
    struct Case {
        bool setupShown;
        Microphone::Authorization microphoneStatus;
        bool trusted;
        bool offersSetup;
    };
    using A = Microphone::Authorization;
    const Case cases[] = {
        {true, A::authorized, true, false},
        {false, A::authorized, true, true},
        {true, A::denied, true, true},
        {true, A::notDetermined, true, true},
        {true, A::authorized, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.setupShown << int(c.microphoneStatus) << c.trusted);
        App app;
        // Signing in before launch removes the sign-in wait, so only the three inputs decide.
        app.signIn();
        app.preferences.setValue(PreferenceKey::setupShown, c.setupShown);
        app.microphone.status = c.microphoneStatus;
        app.accessibility.trusted = c.trusted;
        app.launch();
        EXPECT_EQ(app.shows(), 1) << "the main window shows at every launch";
        EXPECT_EQ(app.setupPresentations, c.offersSetup ? 1 : 0);
    }
}

// Hiding the window switches the presence to accessory. reopen shows it again and returns to
// regular, but does nothing while the window is visible. Reload and update checks are passed on to
// the window and the updater.
TEST(AppPresenceFollowsTheWindow, ClosingHidesReopeningShows) {
    App app;
    app.setUpBefore();
    app.launch();
    app.window.visible = false; // the user closed it
    app.windowVisibilityChanged(false);
    EXPECT_EQ(app.presence.policies, (std::vector{AppPresence::Policy::regular, AppPresence::Policy::accessory}));
    app.delegate->reopen();
    EXPECT_EQ(app.shows(), 2);
    EXPECT_EQ(app.presence.policies.back(), AppPresence::Policy::regular);
    app.delegate->reopen(); // visible now: nothing more
    EXPECT_EQ(app.shows(), 2);
    app.delegate->reloadWebApp();
    EXPECT_EQ(app.window.reloads, 1);
    app.delegate->checkForUpdates();
    EXPECT_EQ(app.updates.checks, 1);
}

TEST(AppQuitGuard, AMeetingRecordingHoldsTheQuitAndTheUpdate) {
    App app;
    app.setUpBefore();
    app.launch();
    EXPECT_TRUE(app.delegate->shouldTerminate());
    EXPECT_TRUE(app.alerts.shown.isEmpty());

    app.meetings->startManually();
    app.settle();
    ASSERT_TRUE(app.recording());
    // The alert answer picks a button index: 0 is Keep Recording, 1 is Quit, and -1, closed
    // without a choice, also keeps the recording.
    app.alerts.answer = 0;
    EXPECT_FALSE(app.delegate->shouldTerminate()) << "Keep Recording";
    EXPECT_TRUE(app.recording());
    EXPECT_THAT(app.alerts.shown, ElementsAre(
        QStringLiteral("A meeting is still recording"),
        QStringLiteral("Quitting now stops the recording. It is saved and sent to Tandemo the next time you open the app."),
        QStringLiteral("Keep Recording"), QStringLiteral("Quit")));
    app.alerts.answer = -1;
    EXPECT_FALSE(app.delegate->shouldTerminate()) << "closed without a choice: the safe course";
    app.alerts.answer = 1;
    EXPECT_TRUE(app.delegate->shouldTerminate()) << "Quit";

    // An update offered during the recording waits for it to end and to be
    // saved: a restart while mixing would mix it all over again.
    std::vector<MeetingController::Phase::Kind> installedIn;
    // The relaunch is postponed (true), and the install callback records the meeting phase it runs
    // in. It must run only once the phase is idle, never while the recording is finishing.
    EXPECT_TRUE(
        app.updates.delegate.shouldPostponeRelaunch(UpdateItem{QStringLiteral("2.0"), QStringLiteral("90")},
                                                    [&] { installedIn.push_back(app.meetings->phase().kind); }));
    // A second of the call's sound, so there is something to mix.
    ASSERT_NE(app.systemAudio.last, nullptr);
    // 50 buffers of 960 samples make 48,000 samples; drain delivers them before stop so the mix
    // has input.
    for (int buffer = 0; buffer < 50; ++buffer) app.systemAudio.last->deliver(std::vector<float>(960, 0.25f));
    app.systemAudio.last->drain();
    app.meetings->stop();
    ASSERT_EQ(app.meetings->phase().kind, MeetingController::Phase::finishing);
    EXPECT_TRUE(installedIn.empty()) << "installed while the meeting was being saved";
    // Saving runs asynchronously, so events and due timers are pumped until the controller reaches
    // idle.
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] {
        app.clock.runDue();
        return app.meetings->phase().kind == MeetingController::Phase::idle;
    }));
    EXPECT_EQ(installedIn, std::vector{MeetingController::Phase::idle});
    EXPECT_TRUE(app.log.contains(QStringLiteral("update: meeting over, installing")));
}

// An update that is ready while a dictation take is under way waits for it:
// a restart would lose the take being recorded, being transcribed or offered
// for undo on the pill. Once the take is done, the update installs at once.
TEST(AppUpdate, ADictationTakeHoldsTheRestartUntilItIsDone) {
    using namespace std::chrono_literals;
    using Phase = DictationController::Phase;
    // The Fn key is pressed by flagsChanged with the function mask and released by flagsChanged
    // with no flags.
    const auto pressKey = [](App& app) { app.keys.flagsChanged(KeyCode::function, ModifierMask::function); };
    const auto releaseKey = [](App& app) { app.keys.flagsChanged(KeyCode::function, 0); };
    // Records for a second, then presses Escape before releasing, which leaves the take on its
    // undo offer.
    const auto escapeTake = [&](App& app) {
        pressKey(app);
        app.clock.advance(1s);
        app.keys.keyDown(KeyCode::escape);
        releaseKey(app);
        app.settle();
    };
    // Held answers keep the transcription pending, so the phase stays processing until answer
    // releases them.
    const auto slowService = [](App& app) { app.dictationService.answers.held = true; };
    const auto answer = [](App& app) {
        app.dictationService.answers.release();
        app.settle();
    };
    struct Case {
        const char* name;
        // The take as it is when the update is ready.
        std::function<void(App&)> begin;
        // What keeps the take going: nothing installs meanwhile.
        std::function<void(App&)> goOn;
        // What ends it: the update installs.
        std::function<void(App&)> end;
        std::size_t transcriptions;
    };
    // In each case, begin makes the take busy, goOn keeps it busy past the update, and end
    // finishes it. transcriptions counts the service calls expected by then.
    const Case cases[] = {
        {"recorded, then transcribed",
         [&](App& app) {
             pressKey(app);
             app.clock.advance(1s);
         },
         [&](App& app) {
             app.clock.advance(20s);
             slowService(app);
             releaseKey(app);
             app.settle();
             ASSERT_EQ(app.dictation->phase(), Phase::processing);
             app.clock.advance(20s);
         },
         answer, 1},
        {"recorded, then escaped: the undo offer follows without a gap",
         [&](App& app) {
             pressKey(app);
             app.clock.advance(1s);
         },
         [](App& app) {
             app.keys.keyDown(KeyCode::escape);
             app.settle();
             ASSERT_EQ(app.dictation->phase(), Phase::idle);
             // The undo offer lasts undoTime, so stopping 100 ms short keeps it open, and the end
             // step's last 100 ms closes it.
             app.clock.advance(DictationController::undoTime - 100ms);
         },
         [](App& app) { app.clock.advance(100ms); }, 0},
        {"escaped, the undo offer runs out", escapeTake,
         [](App& app) { app.clock.advance(DictationController::undoTime - 100ms); },
         [](App& app) { app.clock.advance(100ms); }, 0},
        {"escaped, the undo pill dismissed", escapeTake, [](App& app) { app.clock.advance(2s); },
         [](App& app) { app.dictation->pill().model().dismiss(); }, 0},
        {"escaped, undone, then transcribed", escapeTake,
         [&](App& app) {
             slowService(app);
             app.clock.advance(2s);
             app.dictation->pill().model().undo();
             app.settle();
             ASSERT_EQ(app.dictation->phase(), Phase::processing);
             app.clock.advance(20s);
         },
         answer, 1},
    };
    // Each case needs the update postponed while the take is busy. The install must run exactly
    // once, in idle, after end, and the updater must stop waiting. Afterwards a second update must
    // not be postponed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.setUpBefore();
        app.launch();
        c.begin(app);
        ASSERT_TRUE(app.dictation->isBusy());

        std::vector<Phase> installedIn;
        EXPECT_TRUE(app.updates.delegate.shouldPostponeRelaunch(
            UpdateItem{QStringLiteral("2.0"), QStringLiteral("90")},
            [&] { installedIn.push_back(app.dictation->phase()); }));
        EXPECT_TRUE(app.updater->isUpdateWaiting());
        c.goOn(app);
        EXPECT_TRUE(installedIn.empty()) << "installed while the take was under way";

        c.end(app);
        EXPECT_EQ(installedIn, std::vector{Phase::idle});
        EXPECT_FALSE(app.updater->isUpdateWaiting());
        EXPECT_EQ(app.dictationService.calls.size(), c.transcriptions);
        // Nothing under way any more: the next update goes ahead at once.
        EXPECT_FALSE(app.updates.delegate.shouldPostponeRelaunch(
            UpdateItem{QStringLiteral("2.1"), QStringLiteral("91")}, [] {}));
    }
}

// finishLaunching with the saved OpenWindows reopens only the windows marked open. Setup is not
// offered even though the undetermined microphone would trigger it on a fresh launch, and the
// status menu is built in every case.
TEST(AppRelaunch, ReopensJustTheWindowsThatWereOpen) {
    struct Case {
        AppDelegate::OpenWindows open;
        int mainWindowShows;
        int setupPresentations;
    };
    const Case cases[] = {
        {{.mainWindow = false, .setup = false}, 0, 0},
        {{.mainWindow = true, .setup = false}, 1, 0},
        {{.mainWindow = false, .setup = true}, 0, 1},
        {{.mainWindow = true, .setup = true}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "main window " << c.open.mainWindow << ", setup " << c.open.setup);
        App app;
        app.microphone.status = Microphone::Authorization::notDetermined; // a fresh launch would offer setup
        app.setUpBefore();
        app.delegate->finishLaunching(app, c.open);
        app.settle();
        EXPECT_EQ(app.shows(), c.mainWindowShows);
        EXPECT_EQ(app.setupPresentations, c.setupPresentations);
        EXPECT_TRUE(app.statusMenu) << "the status menu is always there";
    }
}

} // namespace
