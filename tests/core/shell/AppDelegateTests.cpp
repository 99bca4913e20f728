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
        app.settle();
        EXPECT_EQ(app.shows(), c.showsTheWindow ? 2 : 1);
        EXPECT_EQ(app.setupPresentations, c.presentsSetup ? 1 : 0);
    }
}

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
        app.signIn();
        app.preferences.setValue(PreferenceKey::setupShown, c.setupShown);
        app.microphone.status = c.microphoneStatus;
        app.accessibility.trusted = c.trusted;
        app.launch();
        EXPECT_EQ(app.shows(), 1) << "the main window shows at every launch";
        EXPECT_EQ(app.setupPresentations, c.offersSetup ? 1 : 0);
    }
}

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
    app.alerts.answer = 0;
    EXPECT_FALSE(app.delegate->shouldTerminate()) << "Keep Recording";
    EXPECT_TRUE(app.recording());
    EXPECT_THAT(app.alerts.shown, ElementsAre(
        QStringLiteral("A meeting is still recording"),
        QStringLiteral("Quitting now stops the recording. It is saved and sent to Tandemo the next time you open the app."),
        QStringLiteral("Keep Recording"), QStringLiteral("Quit")));
    app.alerts.answer = 1;
    EXPECT_TRUE(app.delegate->shouldTerminate()) << "Quit";

    // An update offered during the recording waits for it to end and to be
    // saved: a restart while mixing would mix it all over again.
    std::vector<MeetingController::Phase::Kind> installedIn;
    EXPECT_TRUE(
        app.updates.delegate.shouldPostponeRelaunch(UpdateItem{QStringLiteral("2.0"), QStringLiteral("90")},
                                                    [&] { installedIn.push_back(app.meetings->phase().kind); }));
    // A second of the call's sound, so there is something to mix.
    ASSERT_NE(app.systemAudio.last, nullptr);
    for (int buffer = 0; buffer < 50; ++buffer) app.systemAudio.last->deliver(std::vector<float>(960, 0.25f));
    app.systemAudio.last->drain();
    app.meetings->stop();
    ASSERT_EQ(app.meetings->phase().kind, MeetingController::Phase::finishing);
    EXPECT_TRUE(installedIn.empty()) << "installed while the meeting was being saved";
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] {
        app.clock.runDue();
        return app.meetings->phase().kind == MeetingController::Phase::idle;
    }));
    EXPECT_EQ(installedIn, std::vector{MeetingController::Phase::idle});
    EXPECT_TRUE(app.log.contains(QStringLiteral("update: meeting over, installing")));
}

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
