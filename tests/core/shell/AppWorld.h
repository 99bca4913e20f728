/*
 * Assembles the whole application over fake platform services so shell tests can drive it end to
 * end. App is both the test world and the AppBuilder that AppDelegate calls during
 * finishLaunching. Each create override records a step name in steps, builds the real controller
 * from the shared fakes, keeps it in a unique_ptr and returns a reference, so tests can check both
 * the build order and the live controllers. ScriptedAlerts and RecordingPresence return a set
 * answer and count calls. A test prepares preferences and cookies, calls launch, then advances the
 * virtual clock and calls settle.
 */
#pragma once

#include "core/dictation/DictationController.h"
#include "core/dictation/Sounds.h"
#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingDetector.h"
#include "core/foundation/Config.h"
#include "core/meetings/MeetingController.h"
#include "core/meetings/MeetingPanel.h"
#include "core/permissions/Permissions.h"
#include "core/service/SessionStore.h"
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
#include "fakes/FakeSessionEvents.h"
#include "fakes/FakeSoundPlayer.h"
#include "fakes/FakeSystemAudioSource.h"
#include "fakes/FakeUpdateFramework.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"
#include "platform/Alerts.h"

#include <QCoreApplication>

namespace tandemo::testing {

// Every modal alert returns the same scripted answer, so a test sets answer before the action that
// asks. shown keeps each alert's message, informative text and buttons flattened into one list in
// call order, which is why a check on one alert reads it with mid(0, 2).
struct ScriptedAlerts final : Alerts {
    int answer = 0;
    QStringList shown;
    int runModal(const QString& message, const QString& informative, const QStringList& buttons) override {
        shown << message << informative << buttons;
        return answer;
    }
};

// Keeps each requested activation policy in order and counts activations, without touching a real
// application.
struct RecordingPresence final : AppPresence {
    std::vector<Policy> policies;
    int activations = 0;
    void setPolicy(Policy policy) override { policies.push_back(policy); }
    void activate() override { ++activations; }
};

// The whole application over a fake desktop: the real controllers, built by
// the delegate through this builder, which notes every step it is asked for.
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

    // Starts from a desktop where microphone access is authorized and accessibility is trusted, so
    // launch finds every permission in place. Each main-window show is logged as a step, which
    // shows() counts.
    App() {
        microphone.status = Microphone::Authorization::authorized;
        accessibility.trusted = true;
        window.onShow = [this] { steps << QStringLiteral("main window shown"); };
    }

    // Runs what is due now, including coroutines resumed by Qt.
    void settle() {
        // Five rounds let work scheduled by an earlier round run in the same settle, for example a
        // due timer that posts a Qt event whose handler starts another timer. Work chained deeper
        // than five rounds may still be pending afterwards.
        for (int round = 0; round < 5; ++round) {
            clock.runDue();
            QCoreApplication::processEvents();
        }
    }
    // Hands this builder to the delegate, which calls the create overrides below. The settle
    // afterwards ensures work started at launch has run before the test looks.
    void launch() {
        delegate->finishLaunching(*this);
        settle();
    }
    // A session cookie appearing in the fake store is how a sign-in reaches SessionStore; settle
    // lets the store react to it.
    void signIn() {
        cookies.add(Cookie{QStringLiteral("session"), QStringLiteral("s3cr3t"), QStringLiteral("127.0.0.1"), std::nullopt});
        settle();
    }
    // Set up before, with every permission: launch offers no setup.
    void setUpBefore() {
        preferences.setValue(PreferenceKey::setupShown, true);
        signIn();
    }
    // Counts main-window shows from the step log, since Window itself only remembers whether it is
    // currently visible.
    int shows() const { return static_cast<int>(steps.count(QStringLiteral("main window shown"))); }
    // True only in the recording phase; a meeting that is finishing or idle counts as not
    // recording.
    bool recording() const { return meetings->phase().kind == MeetingController::Phase::recording; }

    void installMainMenu() override { steps << QStringLiteral("main menu"); }
    // The delegate's visibility callback is kept so a test can report the window as shown or
    // hidden by calling windowVisibilityChanged itself. Every call returns the same Window object.
    WebAppWindow& createMainWindow(std::function<void(bool visible)> visibilityChanged) override {
        steps << QStringLiteral("main window");
        windowVisibilityChanged = std::move(visibilityChanged);
        return window;
    }
    // The virtual clock fills two separate constructor parameters here, as it does in the other
    // create methods.
    SessionStore& createSession() override {
        steps << QStringLiteral("session");
        session = std::make_unique<SessionStore>(cookies, preferences, clock, clock);
        return *session;
    }
    // Built from the store the delegate passes in, which is the one createSession made.
    // Permissions, sounds and the other fakes live in App, so tests reach the very objects the
    // controller uses.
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
    // The delegate's busy test is moved into the Updater unchanged. The restart test in the status
    // menu tests shows a relaunch being postponed while a meeting records.
    Updater& createUpdater(std::function<bool()> isBusy) override {
        steps << QStringLiteral("updater");
        updater = std::make_unique<Updater>(updates, appInfo, std::move(isBusy));
        return *updater;
    }
    // Built from the three controllers created earlier, so the status menu can read their live
    // state every time it is drawn.
    StatusMenuController& createStatusMenu(DictationController& dictationController, MeetingController& meetingController,
                                           Updater& updaterController) override {
        steps << QStringLiteral("status menu");
        statusMenu = std::make_unique<StatusMenuController>(
            dictationController, meetingController, calendar, updaterController,
            StatusMenuController::Ports{preferences, paths, terms, permissions, microphone, pasteboard, workspace,
                                        loginItems, alerts, clock, clock});
        return *statusMenu;
    }
    // Setup is only counted; tests read setupPresentations to see whether launch offered it.
    void presentSetupWindow() override { ++setupPresentations; }

    // Members are constructed top to bottom, so every fake exists before permissions, sounds,
    // detector, calendar and panel take references to it. Destruction runs in reverse, so the
    // delegate and the controllers go before the fakes they use.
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
    fakes::FakeSessionEvents sessionEvents;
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
    // Real services wired to the fakes above. They exist before launch, unlike the controllers
    // that the builder creates on demand.
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
    Sounds sounds{preferences, soundPlayer};
    MeetingDetector detector{{processes, accessibility, workspace, appInfo, clock, clock}};
    CalendarService calendar{{calendarStore, workspace, clock, clock}};
    MeetingPanelController panel{{island, screens, clock, clock}};

    // Names of the build steps in the order the delegate requested them, plus one entry per
    // main-window show.
    QStringList steps;
    std::function<void(bool)> windowVisibilityChanged;
    int setupPresentations = 0;
    // These stay empty until launch fills them through the create methods, so tests must launch
    // before dereferencing them.
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<DictationController> dictation;
    std::unique_ptr<MeetingController> meetings;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<StatusMenuController> statusMenu;
    // Built at construction with ports that hold no controllers; the controllers reach it later
    // through the builder in finishLaunching.
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>(
        AppDelegate::Ports{preferences, microphone, permissions, alerts, presence, application, sessionEvents});
};

} // namespace tandemo::testing
