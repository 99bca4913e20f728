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

const QStringList entryArguments{QStringLiteral("--entry"), QStringLiteral("--title=Notes")};

struct FakeRig {
    fakes::FakeWorkspace fake;
    static constexpr bool listsWindows = true;
    Workspace& workspace() { return fake; }
    QString unavailable() const { return {}; }
    qint64 startApplication() {
        fake.frontmost = RunningApplication{4242, QString(), QStringLiteral("Zenity")};
        fake.running = {*fake.frontmost};
        return 4242;
    }
    std::unique_ptr<ProbeProcess> application;
};

struct EwmhRig {
    x11::X11Workspace ewmh;
    static constexpr bool listsWindows = true;
    Workspace& workspace() { return ewmh; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    qint64 startApplication() {
        QProcessEnvironment x11;
        x11.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        application = std::make_unique<ProbeProcess>(QStringLiteral("zenity"), entryArguments, x11);
        return application->pid();
    }
    std::unique_ptr<ProbeProcess> application;
};

struct AtspiOnX11Rig {
    atspi::AtspiWorkspace atspi;
    static constexpr bool listsWindows = false;
    Workspace& workspace() { return atspi; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    qint64 startApplication() {
        QProcessEnvironment x11;
        x11.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        application = std::make_unique<ProbeProcess>(QStringLiteral("zenity"), entryArguments, x11);
        return application->pid();
    }
    std::unique_ptr<ProbeProcess> application;
};

struct AtspiOnSwayRig {
    atspi::AtspiWorkspace atspi;
    static constexpr bool listsWindows = false;
    Workspace& workspace() { return atspi; }
    QString unavailable() const {
        if (!desktop.isRunning()) return desktop.error();
        return testing::sharedSway().isRunning() ? QString() : testing::sharedSway().error();
    }
    qint64 startApplication() {
        application = std::make_unique<ProbeProcess>(QStringLiteral("zenity"), entryArguments,
                                                     testing::sharedSway().clientEnvironment());
        return application->pid();
    }
    std::unique_ptr<ProbeProcess> application;
};

template <class Rig>
class WorkspaceContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString problem = rig.unavailable(); !problem.isEmpty()) GTEST_FAIL() << problem.toStdString();
    }
    Rig rig;
};

using Rigs = ::testing::Types<FakeRig, EwmhRig, AtspiOnX11Rig, AtspiOnSwayRig>;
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
    std::optional<RunningApplication> front;
    EXPECT_TRUE(processEventsUntil([&] {
        front = this->rig.workspace().frontmostApplication();
        return front && front->pid == pid;
    })) << "frontmost: " << (front ? front->pid : 0) << ", started: " << pid;
    if (front) {
        EXPECT_FALSE(front->name.isEmpty());
    }
}

TYPED_TEST(WorkspaceContract, RunningApplicationsListTheOneWithAWindow) {
    if (!TypeParam::listsWindows) GTEST_SKIP() << "this session's window list is read elsewhere";
    const qint64 pid = this->rig.startApplication();
    EXPECT_TRUE(processEventsUntil([&] {
        const auto running = this->rig.workspace().runningApplications();
        return std::any_of(running.begin(), running.end(),
                           [pid](const RunningApplication& application) { return application.pid == pid; });
    }));
}

} // namespace
} // namespace tandemo
