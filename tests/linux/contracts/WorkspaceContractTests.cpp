// What text insertion and call detection rely on from the workspace: which
// application is in front. Checked the same way against the fake and against
// each real backend that runs here: the window manager's word on X11 (Xvfb
// with openbox) and the accessibility bus's active window, on X11 and on a
// wlroots compositor (headless sway). The application in front is zenity.
#include "ContractSupport.h"
#include "fixtures/DesktopSession.h"
#include "fakes/FakeWorkspace.h"
#include "linux/x11/ProbeProcess.h"
#include "platform/linux/atspi/AtspiWorkspace.h"
#include "platform/linux/x11/X11Workspace.h"

#include <gtest/gtest.h>

#include <memory>

namespace tandemo {
namespace {

using testing::DesktopSession;
using testing::ProbeProcess;
using testing::processEventsUntil;

// Started before main(), so the test's Qt application connects to it.
DesktopSession desktop(DesktopSession::Options{.windowManager = true, .accessibilityBus = true});

// zenity's entry dialog stays open until its process ends, so each started application holds a
// window for as long as the test keeps it.
const QStringList entryArguments{QStringLiteral("--entry"), QStringLiteral("--title=Notes")};

// Models focus as a stack: the most recently started application is in front, and ending one puts
// the last one still running back in front. An empty unavailable() means this rig can always run.
struct FakeRig {
    fakes::FakeWorkspace fake;
    static constexpr bool listsWindows = true;
    std::vector<RunningApplication> started;
    Workspace& workspace() { return fake; }
    QString unavailable() const { return {}; }
    // A new window takes the focus; when it goes, the one before has it again.
    qint64 startApplication() {
        // Pids count up from 4242 by the number currently started, so the first is 4242 and the
        // second 4243. The name is never empty, so the name check passes for the fake too.
        started.push_back({4242 + qint64(started.size()), QString(), QStringLiteral("Zenity")});
        fake.frontmost = started.back();
        fake.running = started;
        return started.back().pid;
    }
    void endApplication(qint64 pid) {
        std::erase_if(started, [pid](const RunningApplication& application) { return application.pid == pid; });
        fake.running = started;
        // With nothing left, nothing is in front.
        fake.frontmost = started.empty() ? std::nullopt : std::optional(started.back());
    }
};

// Real applications: zenity entries on the desktop `environment` names.
struct Applications {
    // Ending an application destroys its ProbeProcess. The tests expect its window to go when that
    // happens.
    std::vector<std::unique_ptr<ProbeProcess>> started;
    qint64 start(const QProcessEnvironment& environment) {
        started.push_back(std::make_unique<ProbeProcess>(QStringLiteral("zenity"), entryArguments, environment));
        return started.back()->pid();
    }
    void end(qint64 pid) {
        std::erase_if(started, [pid](const std::unique_ptr<ProbeProcess>& application) {
            return application->pid() == pid;
        });
    }
};

// GDK_BACKEND=x11 makes the GTK dialog open on X11 rather than on any Wayland display.
QProcessEnvironment gtkOnX11() {
    QProcessEnvironment x11;
    x11.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    return x11;
}

struct EwmhRig {
    x11::X11Workspace ewmh;
    static constexpr bool listsWindows = true;
    Workspace& workspace() { return ewmh; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    Applications applications;
    qint64 startApplication() { return applications.start(gtkOnX11()); }
    void endApplication(qint64 pid) { applications.end(pid); }
};

struct AtspiOnX11Rig {
    atspi::AtspiWorkspace atspi;
    // false makes RunningApplicationsListTheOneWithAWindow skip this rig.
    static constexpr bool listsWindows = false;
    Workspace& workspace() { return atspi; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    Applications applications;
    qint64 startApplication() { return applications.start(gtkOnX11()); }
    void endApplication(qint64 pid) { applications.end(pid); }
};

struct AtspiOnSwayRig {
    atspi::AtspiWorkspace atspi;
    static constexpr bool listsWindows = false;
    Workspace& workspace() { return atspi; }
    // Both sessions must run. The desktop's error is reported first because it also provides the
    // accessibility bus.
    QString unavailable() const {
        if (!desktop.isRunning()) return desktop.error();
        return testing::sharedSway().isRunning() ? QString() : testing::sharedSway().error();
    }
    Applications applications;
    // zenity gets sway's client environment, so it opens as a client of that compositor, not of
    // the X11 desktop.
    qint64 startApplication() { return applications.start(testing::sharedSway().clientEnvironment()); }
    void endApplication(qint64 pid) { applications.end(pid); }
};

// Each Rig supplies workspace(), unavailable(), startApplication(), endApplication() and a
// constexpr listsWindows. A new Rig is built for every test, so applications it started end with
// the test.
template <class Rig>
class WorkspaceContract : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend fails the test instead of skipping it, so an absent session cannot
        // pass silently.
        if (const QString problem = rig.unavailable(); !problem.isEmpty()) GTEST_FAIL() << problem.toStdString();
    }
    // Waits until the application in front is process `pid`.
    bool frontmostBecomes(qint64 pid) {
        std::optional<RunningApplication> front;
        // Backends learn of focus changes asynchronously, so this polls while processing events.
        // `front` keeps the last answer for the failure message, which shows 0 when nothing was in
        // front.
        const bool became = processEventsUntil([&] {
            front = rig.workspace().frontmostApplication();
            return front && front->pid == pid;
        });
        if (!became) ADD_FAILURE() << "frontmost: " << (front ? front->pid : 0) << ", expected: " << pid;
        return became;
    }
    Rig rig;
};

using Rigs = ::testing::Types<FakeRig, EwmhRig, AtspiOnX11Rig, AtspiOnSwayRig>;
// Any type not matched falls through to "AtspiOnSway", so a new Rig needs its own line here.
class RigNames {
public:
    template <class Rig>
    static std::string GetName(int) {
        if (std::is_same_v<Rig, FakeRig>) return "Fake";
        if (std::is_same_v<Rig, EwmhRig>) return "EwmhOnX11";
        if (std::is_same_v<Rig, AtspiOnX11Rig>) return "AtspiOnX11";
        return "AtspiOnSway";
    }
};
TYPED_TEST_SUITE(WorkspaceContract, Rigs, RigNames);

TYPED_TEST(WorkspaceContract, TheApplicationWithTheFocusIsFrontmostWithAName) {
    const qint64 pid = this->rig.startApplication();
    ASSERT_TRUE(this->frontmostBecomes(pid));
    EXPECT_FALSE(this->rig.workspace().frontmostApplication()->name.isEmpty());
}

TYPED_TEST(WorkspaceContract, TheFrontmostApplicationFollowsTheFocusAway) {
    const qint64 first = this->rig.startApplication();
    ASSERT_TRUE(this->frontmostBecomes(first));
    // The second application starts only once the first is in front. Otherwise the focus returning
    // at the end would prove nothing.
    const qint64 second = this->rig.startApplication();
    EXPECT_TRUE(this->frontmostBecomes(second)) << "a new window took the focus";
    this->rig.endApplication(second);
    EXPECT_TRUE(this->frontmostBecomes(first)) << "the focus went back when the new window went";
}

TYPED_TEST(WorkspaceContract, RunningApplicationsListTheOneWithAWindow) {
    if (!TypeParam::listsWindows) GTEST_SKIP() << "this session's window list is read elsewhere";
    const qint64 pid = this->rig.startApplication();
    // Polls because a new window reaches the window list some time after the process starts.
    EXPECT_TRUE(processEventsUntil([&] {
        const auto running = this->rig.workspace().runningApplications();
        return std::any_of(running.begin(), running.end(),
                           [pid](const RunningApplication& application) { return application.pid == pid; });
    }));
}

} // namespace
} // namespace tandemo
