// The delegate drives the real controllers over a fake desktop: the launch
// order, the wiring between the controllers, the setup decision, the presence
// and the quit guard.
#include "core/Config.h"
#include "core/DictationController.h"
#include "core/Log.h"
#include "core/Permissions.h"
#include "core/SessionStore.h"
#include "core/Sounds.h"
#include "core/meetings/CalendarService.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingDetector.h"
#include "core/meetings/MeetingPanel.h"
#include "core/shell/AppDelegate.h"
#include "core/shell/StatusMenuController.h"
#include "core/shell/Updater.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeAudioProcessList.h"
#include "fakes/FakeAudioRecorder.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeCookieStore.h"
#include "fakes/FakeDictationService.h"
#include "fakes/FakeIslandWindow.h"
#include "fakes/FakeKeyEvents.h"
#include "fakes/FakeKeySynth.h"
#include "fakes/FakeLoginItems.h"
#include "fakes/FakeMeetingUploadService.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePanelWindow.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSoundPlayer.h"
#include "fakes/FakeSystemAudioSource.h"
#include "fakes/FakeUpdateFramework.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "platform/Alerts.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

struct ScriptedAlerts final : Alerts {
    int answer = 0;
    QStringList shown;
    int runModal(const QString& message, const QString& informative, const QStringList& buttons) override {
        shown << message << informative << buttons;
        return answer;
    }
};

struct RecordingPresence final : AppPresence {
    std::vector<Policy> policies;
    int activations = 0;
    void setPolicy(Policy policy) override { policies.push_back(policy); }
    void activate() override { ++activations; }
};

// The whole application over a fake desktop, built by the delegate through
// this builder, which notes every step it is asked for.
struct App final : AppBuilder {
    struct Window final : WebAppWindow {
        std::function<void()> onShow;
        int reloads = 0;
        bool visible = false;
        void showAndActivate() override {
            visible = true;
            onShow();
        }
        void reload() override { ++reloads; }
        bool isShown() const override { return visible; }
    };

    App() {
        microphone.status = Microphone::Authorization::authorized;
        accessibility.trusted = true;
        window.onShow = [this] { steps << QStringLiteral("main window shown"); };
    }

    // Runs what is due now, including coroutines resumed by Qt.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            clock.runDue();
            QCoreApplication::processEvents();
        }
    }
    void launch() {
        delegate->finishLaunching(*this);
        settle();
    }
    void signIn() {
        cookies.add(Cookie{QStringLiteral("session"), QStringLiteral("s3cr3t"), QStringLiteral("127.0.0.1"), std::nullopt});
        settle();
    }
    // Set up before, with every permission: launch offers no setup.
    void setUpBefore() {
        preferences.setValue(PreferenceKey::setupShown, true);
        signIn();
    }
    int shows() const { return static_cast<int>(steps.count(QStringLiteral("main window shown"))); }
    bool recording() const { return meetings->phase().kind == MeetingController::Phase::recording; }

    void installMainMenu() override { steps << QStringLiteral("main menu"); }
    WebAppWindow& createMainWindow(std::function<void(bool visible)> visibilityChanged) override {
        steps << QStringLiteral("main window");
        windowVisibilityChanged = std::move(visibilityChanged);
        return window;
    }
    SessionStore& createSession() override {
        steps << QStringLiteral("session");
        session = std::make_unique<SessionStore>(cookies, preferences, clock, clock);
        return *session;
    }
    DictationController& createDictation(SessionStore& store) override {
        steps << QStringLiteral("dictation");
        dictation = std::make_unique<DictationController>(
            store, dictationService, permissions, sounds,
            DictationController::Ports{clock, clock, preferences, paths, terms, keys, keySynth, pasteboard,
                                       accessibility, workspace, recorders, microphone, pill, screens});
        return *dictation;
    }
    MeetingController& createMeetings(SessionStore& store) override {
        steps << QStringLiteral("meetings");
        meetings = std::make_unique<MeetingController>(MeetingController::Ports{
            store, detector, calendar, panel, microphone, recorders, systemAudio, uploads, workspace, preferences,
            paths, appInfo, clock, clock});
        return *meetings;
    }
    Updater& createUpdater(std::function<bool()> isBusy) override {
        steps << QStringLiteral("updater");
        updater = std::make_unique<Updater>(updates, appInfo, std::move(isBusy));
        return *updater;
    }
    StatusMenuController& createStatusMenu(DictationController& dictationController, MeetingController& meetingController,
                                           Updater& updaterController) override {
        steps << QStringLiteral("status menu");
        statusMenu = std::make_unique<StatusMenuController>(
            dictationController, meetingController, calendar, updaterController,
            StatusMenuController::Ports{preferences, paths, terms, permissions, microphone, pasteboard, workspace,
                                        loginItems, alerts, clock, clock});
        return *statusMenu;
    }
    void presentSetupWindow() override { ++setupPresentations; }

    LogRecorder log;
    fakes::VirtualClock clock;
    fakes::FakePreferences preferences;
    fakes::FakePaths paths;
    fakes::FakeAppInfo appInfo;
    fakes::FakePlatformTerms terms;
    fakes::FakeCookieStore cookies;
    fakes::FakeMicrophone microphone;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeApplication application;
    fakes::FakeKeyEvents keys;
    fakes::FakeKeySynth keySynth;
    fakes::FakePasteboard pasteboard;
    fakes::FakeAudioRecorderFactory recorders{clock};
    fakes::FakePanelWindow pill{clock};
    fakes::FakeScreens screens;
    fakes::FakeSoundPlayer soundPlayer;
    fakes::FakeDictationService dictationService;
    fakes::FakeAudioProcessList processes;
    fakes::FakeCalendarStore calendarStore;
    fakes::FakeIslandWindow island{clock};
    fakes::FakeSystemAudioSourceFactory systemAudio;
    fakes::FakeMeetingUploadService uploads{clock};
    fakes::FakeUpdateFramework updates;
    fakes::FakeLoginItems loginItems;
    ScriptedAlerts alerts;
    RecordingPresence presence;
    Window window;
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
    Sounds sounds{preferences, soundPlayer};
    MeetingDetector detector{{processes, accessibility, workspace, appInfo, clock, clock}};
    CalendarService calendar{{calendarStore, workspace, clock, clock}};
    MeetingPanelController panel{{island, screens, clock, clock}};

    QStringList steps;
    std::function<void(bool)> windowVisibilityChanged;
    int setupPresentations = 0;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<DictationController> dictation;
    std::unique_ptr<MeetingController> meetings;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<StatusMenuController> statusMenu;
    std::unique_ptr<AppDelegate> delegate =
        std::make_unique<AppDelegate>(AppDelegate::Ports{preferences, microphone, permissions, alerts, presence});
};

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

    // An update offered during the recording waits for it to end.
    int installs = 0;
    EXPECT_TRUE(app.updates.delegate.shouldPostponeRelaunch(UpdateItem{QStringLiteral("2.0"), QStringLiteral("90")},
                                                            [&installs] { ++installs; }));
    app.meetings->stop();
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] {
        app.clock.runDue();
        return installs == 1 && app.meetings->phase().kind == MeetingController::Phase::idle;
    }));
    EXPECT_TRUE(app.log.contains(QStringLiteral("update: meeting over, installing")));
}

} // namespace
