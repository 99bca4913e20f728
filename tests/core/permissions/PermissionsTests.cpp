/*
 * Tests Permissions against fakes for accessibility, the microphone, the workspace, the
 * application and paths, with a virtual clock for delayed notifications. The cases cover how trust
 * is judged, which running applications need a restart to publish their accessibility tree, when
 * change notifications fire, microphone requests by authorisation status, resetting accessibility,
 * and how the relaunch command is built.
 */
#include "core/permissions/Permissions.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePaths.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using namespace std::chrono_literals;
using Authorization = Microphone::Authorization;

class PermissionsTest : public ::testing::Test {
protected:
    // Starts the request coroutine, runs whatever the clock has due, and expects the answer to
    // have arrived by then. The task is kept alive in task until return, and a missing answer
    // counts as false.
    bool requestMicrophone() {
        std::optional<bool> answer;
        auto task = permissions.requestMicrophone().then([&answer](bool granted) { answer = granted; });
        clock.runDue();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
    using Settings = std::vector<std::pair<QString, QString>>;

    fakes::VirtualClock clock;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeMicrophone microphone;
    fakes::FakeApplication application;
    fakes::FakeAppInfo appInfo;
    fakes::FakePaths paths;
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
};

// accessibility() is true when the platform reports trust or, failing that, when the probe
// succeeds; isProcessTrusted reports the platform's answer alone.
TEST_F(PermissionsTest, TrustIsThePlatformsAnswerOrElseASuccessfulProbe) {
    struct Case {
        bool trusted, probe, expected;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        accessibility.trusted = c.trusted;
        accessibility.probeSucceeds = c.probe;
        EXPECT_EQ(permissions.accessibility(), c.expected) << c.trusted << c.probe;
        EXPECT_EQ(permissions.isProcessTrusted(), c.trusted);
    }
}

TEST_F(PermissionsTest, ApplicationsToRestartAreThoseThatDecideAtStartAndDidNotPublish) {
    accessibility.trusted = true;
    const auto app = [](qint64 pid, const char* id, const char* name) {
        return RunningApplication{pid, QString::fromUtf8(id), QString::fromUtf8(name)};
    };
    // Pids 10 and 12 are both Chromium but appear once, and Designer also decides at start without
    // having published. Firefox and Text Editor do not decide at start, Kate already published,
    // java uses its own setting, and both the own process id and the own application id are left
    // out.
    workspace.running = {app(10, "org.chromium.Chromium", "Chromium"),  app(11, "org.qt.Designer", "Designer"),
                         app(12, "org.chromium.Chromium", "Chromium"),  app(13, "org.mozilla.firefox", "Firefox"),
                         app(14, "org.gnome.TextEditor", "Text Editor"), app(15, "org.kde.kate", "Kate"),
                         app(16, "", "java"),                           app(appInfo.processId(), "", "Tandemo"),
                         app(17, appInfo.applicationId().toUtf8().constData(), "Tandemo")};
    using P = TreePublishing;
    accessibility.trees = {{10, {P::decidesAtStart, false}}, {11, {P::decidesAtStart, false}},
                           {12, {P::decidesAtStart, false}}, {13, {P::followsSwitch, false}},
                           {14, {P::always, true}},          {15, {P::decidesAtStart, true}},
                           {16, {P::ownSetting, false}},     {appInfo.processId(), {P::decidesAtStart, false}},
                           {17, {P::decidesAtStart, false}}};
    EXPECT_EQ(permissions.applicationsToRestart(), (QStringList{"Chromium", "Designer"}));

    // Nothing asked the applications yet while accessibility is not granted.
    accessibility.trusted = false;
    EXPECT_EQ(permissions.applicationsToRestart(), QStringList{});
}

TEST_F(PermissionsTest, EachAnnouncementIsFollowedByTwoNotificationsAtThreeTenthsAndOneAndAHalfSeconds) {
    std::vector<qint64> at;
    const QDateTime start = clock.now();
    // Records each didChange as milliseconds since the start.
    QObject::connect(&permissions, &Permissions::didChange, [&] { at.push_back(start.msecsTo(clock.now())); });
    permissions.startObserving();
    accessibility.announceTrustChange();
    clock.advance(1s);
    accessibility.announceTrustChange();
    clock.advance(10s);
    // Each announcement brings notifications 300 ms and 1500 ms later: announcements at 0 and 1000
    // ms give 300 and 1500 plus 1300 and 2500, and they arrive in time order.
    EXPECT_EQ(at, (std::vector<qint64>{300, 1300, 1500, 2500}));

    permissions.startObserving(); // another observer: twice as many
    EXPECT_EQ(accessibility.observerCount(), 2u);
    at.clear();
    accessibility.announceTrustChange();
    clock.advance(2s);
    // One announcement with two observers gives 2 × 2 = 4 notifications.
    EXPECT_EQ(at.size(), 4u);
}

TEST_F(PermissionsTest, MicrophoneRequestsFollowTheAuthorisation) {
    struct Case {
        Authorization status;
        bool grant;
        bool answer;
        int requests;
        bool opensSettings;
    };
    // Authorised answers true without asking. Not determined asks once and returns the grant.
    // Denied and restricted answer false without asking and open the microphone privacy settings
    // instead.
    const Case cases[] = {
        {Authorization::authorized, false, true, 0, false},
        {Authorization::notDetermined, true, true, 1, false},
        {Authorization::notDetermined, false, false, 1, false},
        {Authorization::denied, true, false, 0, true},
        {Authorization::restricted, true, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        microphone.status = c.status;
        microphone.grantOnRequest = c.grant;
        microphone.requests = 0;
        workspace.openedSettings.clear();
        EXPECT_EQ(requestMicrophone(), c.answer);
        EXPECT_EQ(microphone.requests, c.requests);
        const Settings expected =
            c.opensSettings ? Settings{{"com.apple.preference.security", "Privacy_Microphone"}} : Settings{};
        EXPECT_EQ(workspace.openedSettings, expected);
    }
}

TEST_F(PermissionsTest, ResettingLogsTheToolsStatusAsksAgainAndOpensTheSettings) {
    LogRecorder log;
    // Each reset asks for the app's id to be reset, requests trust again and opens the
    // accessibility settings. A log line with the tool's exit status appears only when a status is
    // returned, so the second reset logs nothing.
    accessibility.resetExitStatus = 0;
    permissions.resetAccessibility();
    accessibility.resetExitStatus.reset(); // nothing to reset on this desktop
    permissions.resetAccessibility();

    EXPECT_EQ(accessibility.resets, QStringList({"app.tandemo.Tandemo", "app.tandemo.Tandemo"}));
    EXPECT_EQ(log.messages(), QStringList{"tccutil reset Accessibility exit=0"});
    EXPECT_EQ(accessibility.trustRequests, 2);
    EXPECT_EQ(workspace.openedSettings, (Settings{{"com.apple.preference.security", "Privacy_Accessibility"},
                                                  {"com.apple.preference.security", "Privacy_Accessibility"}}));
    permissions.openKeyboardSettings();
    EXPECT_EQ(workspace.openedSettings.back(), (std::pair<QString, QString>{"com.apple.Keyboard-Settings.extension", ""}));
}

TEST_F(PermissionsTest, RelaunchPassesThePathAsAnArgumentNeverInTheScript) {
    // An installation path full of characters a shell would act on.
    struct FunnyPaths final : Paths {
        // Only executable matters here; the other paths are empty.
        QString applicationSupport() const override { return {}; }
        QString logs() const override { return {}; }
        QString downloads() const override { return {}; }
        QString temporary() const override { return {}; }
        QString executable() const override { return QStringLiteral("/opt/my \"app\"; rm -rf ~/$(x)/tandemo"); }
    } funnyPaths;
    Permissions relaunching({accessibility, microphone, workspace, application, appInfo, funnyPaths, clock});
    application.launchSucceeds = false; // a shell that cannot start changes nothing
    relaunching.relaunch();

    ASSERT_EQ(application.launches.size(), 1u);
    const auto& [program, arguments] = application.launches.front();
    EXPECT_EQ(program, "/bin/sh");
    // With sh -c, the first argument after the script becomes $0, so the path with its quotes,
    // semicolon and $( ) reaches exec as one word and is never parsed as script. The script polls
    // the process id with kill -0 every tenth of a second and execs the path once that process is
    // gone.
    EXPECT_EQ(arguments, QStringList({"-c", "while kill -0 4242 2>/dev/null; do sleep 0.1; done; exec \"$0\" \"$@\"",
                                      funnyPaths.executable()}));
    EXPECT_EQ(application.terminations, 1);
}

} // namespace
} // namespace tandemo
