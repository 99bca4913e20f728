#include "core/Config.h"
#include "core/Log.h"
#include "core/Permissions.h"
#include "core/SessionStore.h"
#include "core/shell/AppDelegate.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeCookieStore.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "platform/Alerts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using ::testing::ElementsAre;

namespace {

struct RecordingWindow final : WebAppWindow {
    int shows = 0;
    int reloads = 0;
    bool visible = false;
    void showAndActivate() override {
        ++shows;
        visible = true;
    }
    void reload() override { ++reloads; }
    bool isShown() const override { return visible; }
};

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

struct AppDelegateTest : ::testing::Test {
    fakes::VirtualClock clock;
    fakes::FakePreferences preferences;
    fakes::FakeCookieStore cookies;
    fakes::FakeMicrophone microphone;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeApplication application;
    fakes::FakeAppInfo appInfo;
    fakes::FakePaths paths;
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
    SessionStore session{cookies, preferences, clock, clock};
    ScriptedAlerts alerts;
    RecordingPresence presence;
    RecordingWindow window;
    AppDelegate delegate{{preferences, microphone, permissions, alerts, presence}};
    int setupPresentations = 0;
    bool recording = false;
    LogRecorder log;

    void SetUp() override {
        delegate.attach(window, session);
        delegate.presentSetupWindow = [this] { ++setupPresentations; };
        delegate.isRecording = [this] { return recording; };
    }
    void signIn() {
        cookies.add(Cookie{QStringLiteral("session"), QStringLiteral("s3cr3t"), QStringLiteral("127.0.0.1"), std::nullopt});
        clock.runDue();
    }
};

TEST_F(AppDelegateTest, SignedOutSetupWaitsForTheCookieAndOpensOnce) {
    delegate.finishLaunching();
    clock.runDue();
    EXPECT_EQ(window.shows, 2) << "shown at launch and again to sign in";
    EXPECT_TRUE(delegate.isAwaitingSignIn());
    EXPECT_EQ(setupPresentations, 0);

    signIn();
    EXPECT_EQ(setupPresentations, 1);
    cookies.add(Cookie{QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("127.0.0.1"), std::nullopt});
    clock.runDue();
    EXPECT_EQ(setupPresentations, 1) << "a second cookie change does not open it again";
    EXPECT_EQ(preferences.value(PreferenceKey::setupShown), PreferenceValue(true));
    EXPECT_THAT(log.messages(), ElementsAre(QStringLiteral("setup: waiting for sign-in"),
                                            QStringLiteral("setup: signed in, opening setup")));
}

TEST_F(AppDelegateTest, LaunchOffersSetupOnlyWhenSomethingIsMissing) {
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
        {true, A::authorized, false, true},
    };
    for (const Case& c : cases) {
        preferences.setValue(PreferenceKey::setupShown, c.setupShown);
        microphone.status = c.microphoneStatus;
        accessibility.trusted = c.trusted;
        cookies.set({Cookie{QStringLiteral("session"), QStringLiteral("v"), QStringLiteral("127.0.0.1"), std::nullopt}});
        clock.runDue();
        setupPresentations = 0;
        window.shows = 0;
        delegate.finishLaunching();
        clock.runDue();
        EXPECT_EQ(window.shows, 1) << "the main window shows at every launch";
        EXPECT_EQ(setupPresentations, c.offersSetup ? 1 : 0);
    }
}

TEST_F(AppDelegateTest, TheWindowDecidesThePresence) {
    delegate.showMainWindow();
    window.visible = false; // the user closed it
    delegate.mainWindowVisibilityChanged(false);
    EXPECT_EQ(presence.policies, (std::vector{AppPresence::Policy::regular, AppPresence::Policy::accessory}));
    EXPECT_EQ(presence.activations, 1);
    delegate.reopen();
    EXPECT_EQ(window.shows, 2);
    delegate.reopen(); // visible now: nothing more
    EXPECT_EQ(window.shows, 2);
    delegate.reloadWebApp();
    EXPECT_EQ(window.reloads, 1);
}

TEST_F(AppDelegateTest, QuitGuardWhileAMeetingRecords) {
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_TRUE(alerts.shown.isEmpty());
    recording = true;
    alerts.answer = 0;
    EXPECT_FALSE(delegate.shouldTerminate()) << "Keep Recording";
    EXPECT_THAT(alerts.shown, ElementsAre(
        QStringLiteral("A meeting is still recording"),
        QStringLiteral("Quitting now stops the recording. It is saved and sent to Tandemo the next time you open the app."),
        QStringLiteral("Keep Recording"), QStringLiteral("Quit")));
    alerts.answer = 1;
    EXPECT_TRUE(delegate.shouldTerminate()) << "Quit";
}

} // namespace
