// An update as a Linux desktop delivers it, during a meeting: Tandemo runs
// from its installed package on a private desktop, signed in to the service in
// test mode, with its main window closed. The user starts a meeting from the
// tray; the package manager installs the next build. Tandemo notices, offers
// "Restart to Update", and keeps recording in the same process. Once the user
// stops the meeting it is saved, Tandemo restarts exactly once into the new
// build, reopens no window, and the meeting reaches the service.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "PackageSupport.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace tandemo::testing;

const QString installedProgram = QStringLiteral("/usr/bin/tandemo");
// What the launcher becomes.
const QString installedApplication = QStringLiteral("/usr/libexec/tandemo-app");

// The processes running the installed application with `home` as their home.
std::vector<qint64> installedInstances(const QString& home) {
    std::vector<qint64> found;
    const QByteArray homeVariable = "HOME=" + home.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (!program.startsWith(installedApplication)) continue; // " (deleted)" once replaced
        if (readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(homeVariable))
            found.push_back(pid);
    }
    return found;
}

bool isRunning(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

// Ends whatever the test started from the installed program, whatever happened.
struct InstancesStopper {
    QString home;
    ~InstancesStopper() {
        for (qint64 pid : installedInstances(home)) ::kill(pid_t(pid), SIGTERM);
        processEventsUntil([&] { return installedInstances(home).empty(); }, QDeadlineTimer(10000));
    }
};

// Whether process `pid` records from the sound server.
bool records(const PulseAudioFixture& sound, qint64 pid) {
    const std::optional<QByteArray> streams = sound.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    return streams && streams->contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
}

std::string titlesOf(const AccessibleElement& menu) {
    QStringList titles;
    for (const AccessibleElement& item : menu.children()) titles << item.name();
    return titles.join(QStringLiteral(" | ")).toStdString();
}

bool showsAWindow(qint64 pid) {
    for (const AccessibleElement& window : windowsOf(pid))
        if (window.has(AccessibleElement::State::showing)) return true;
    return false;
}

// The tray as the user works it: a click on the icon opens the status menu.
class Tray {
public:
    Tray(DesktopSession& desktop, ShownPopupMenus& menus) : m_desktop(desktop), m_menus(menus) {
        m_host.start(QStringLiteral("trayer"),
                     {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    }
    ~Tray() {
        m_host.terminate();
        m_host.waitForFinished(2000);
    }

    bool hasIconOf(qint64 pid) { return m_desktop.embeddedWindow(m_host.processId(), pid).has_value(); }

    std::optional<AccessibleElement> openMenu(qint64 pid) {
        std::optional<QRect> icon;
        if (!processEventsUntil([&] { return (icon = m_desktop.embeddedWindow(m_host.processId(), pid)).has_value(); }))
            return std::nullopt;
        m_desktop.click(icon->center().x(), icon->center().y());
        return m_menus.next(pid, QDeadlineTimer(10000));
    }

    // Clicks the first item of the open `menu` whose title starts with `title`.
    bool choose(const AccessibleElement& menu, const QString& title) {
        for (const AccessibleElement& item : menu.children()) {
            if (!item.name().startsWith(title)) continue;
            const std::optional<QRect> frame = item.frame();
            return frame && m_desktop.click(frame->center().x(), frame->center().y());
        }
        return false;
    }

    // Opens the status menu of `pid` and chooses `title` until `happened`, as
    // a person clicks again when a click went nowhere: a menu announces itself
    // on the accessibility bus a moment before the X server maps it, and a
    // click in that moment misses it.
    bool chooseUntil(qint64 pid, const QString& title, const std::function<bool()>& happened) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<AccessibleElement> menu = openMenu(pid);
            if (!menu) continue;
            if (!choose(*menu, title)) {
                ADD_FAILURE() << "no item " << title.toStdString() << " in " << titlesOf(*menu);
                return false;
            }
            if (processEventsUntil(happened, QDeadlineTimer(10000))) return true;
        }
        return false;
    }

private:
    DesktopSession& m_desktop;
    ShownPopupMenus& m_menus;
    QProcess m_host;
};

TEST(PackageUpgrade, WaitsForTheMeetingThenRestartsOnceIntoTheNewBuild) {
    ASSERT_EQ(::getuid(), 0u) << "installing packages needs root";
    const PackageBuild build = PackageBuild::ofThisTree();
    const QString installed = build.package(QStringLiteral("tandemo"));
    ASSERT_TRUE(QFileInfo(installed).isFile()) << installed.toStdString() << ": run make package";
    ASSERT_FALSE(SystemPackages::isInstalled(QStringLiteral("tandemo"))) << "tandemo is installed here already";
    QTemporaryDir later;
    const QString nextBuild = QString::number(build.build.toInt() + 1);
    const std::optional<QString> upgrade = build.packageAsBuild(nextBuild.toInt(), later.path());
    ASSERT_TRUE(upgrade) << "packaging build " << nextBuild.toStdString() << " failed";

    SystemPackages packages;
    const auto installFailure = packages.install({installed});
    ASSERT_FALSE(installFailure) << installFailure->toStdString();

    DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    ShownPopupMenus popupMenus;
    Tray tray(desktop, popupMenus);
    ServiceProcess service;
    ASSERT_TRUE(service.isRunning());

    AppUnderTest app(desktop, service);
    app.setPreference(QStringLiteral("setupShown"), true);
    app.setPreference(QStringLiteral("meetings.detect"), false);
    InstancesStopper stopper{app.homeFolder()};
    ASSERT_TRUE(app.start(installedProgram));
    const qint64 first = app.pid();
    const QString launching = QStringLiteral("app: launching %1 (%2)").arg(build.version);
    ASSERT_TRUE(app.waitForLog(launching.arg(build.build))) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    // The user closes the main window; Tandemo goes on in the tray.
    desktop.typeChord({XK_Control_L, XK_w});
    ASSERT_TRUE(processEventsUntil([&] { return !showsAWindow(first); })) << "Ctrl+W left the main window open";

    ASSERT_TRUE(tray.chooseUntil(first, QStringLiteral("Transcribe a Meeting"), [&] {
        return app.logText().contains(QStringLiteral("meeting: recording"));
    })) << app.logText().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return records(sound, first); }));

    // The package manager installs the next build while the meeting records.
    const auto upgradeFailure = packages.install({*upgrade});
    ASSERT_FALSE(upgradeFailure) << upgradeFailure->toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("update: found %1 (%2)").arg(build.version, nextBuild)))
        << app.logText().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("update: %1 ready, waiting for the meeting to end").arg(build.version)));

    // The status menu offers the restart; the meeting goes on in the same process.
    const std::optional<AccessibleElement> menu = tray.openMenu(first);
    ASSERT_TRUE(menu) << "a click on the icon opened no menu";
    const std::optional<AccessibleElement> restart = menu->child(QStringLiteral("Restart to Update"));
    ASSERT_TRUE(restart) << "no Restart to Update in the status menu: " << titlesOf(*menu);
    EXPECT_TRUE(restart->has(AccessibleElement::State::enabled));
    EXPECT_TRUE(isRunning(first));
    EXPECT_TRUE(records(sound, first)) << "the recording stopped";
    EXPECT_EQ(app.logText().count(QStringLiteral("app: launching")), 1);

    desktop.typeChord({XK_Escape});
    ASSERT_TRUE(processEventsUntil([&] { return !menu->has(AccessibleElement::State::showing); }));

    // The user stops the meeting: it is saved, then Tandemo restarts.
    // (The accessibility bus reads "Stop & Transcribe" without its ampersand.)
    ASSERT_TRUE(tray.chooseUntil(first, QStringLiteral("Stop "), [&] {
        return app.logText().contains(QStringLiteral("meeting: saved"));
    })) << app.logText().toStdString();
    ASSERT_TRUE(app.waitForLog(launching.arg(nextBuild))) << app.logText().toStdString();
    EXPECT_LT(app.logText().indexOf(QStringLiteral("meeting: saved")),
              app.logText().indexOf(QStringLiteral("app: restarting into the installed version")))
        << "restarted before the meeting was saved";
    ASSERT_TRUE(processEventsUntil([&] { return !isRunning(first); }, QDeadlineTimer(10000)));

    // One instance, of the new build, back in the tray with no window open.
    std::vector<qint64> instances;
    ASSERT_TRUE(processEventsUntil([&] {
        instances = installedInstances(app.homeFolder());
        return instances.size() == 1 && tray.hasIconOf(instances.front());
    })) << "no single new instance with a tray icon";
    const qint64 second = instances.front();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(second)).symLinkTarget(), installedApplication);
    EXPECT_FALSE(showsAWindow(second)) << "the relaunch reopened a window the user had closed";

    // The meeting reaches the service.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("meeting: uploaded"))) << app.logText().toStdString();
    EXPECT_EQ(QDir(service.dataDirectory() + QStringLiteral("/meetings")).entryList({"*.m4a"}, QDir::Files).size(), 1);

    EXPECT_EQ(app.logText().count(QStringLiteral("app: launching")), 2) << app.logText().toStdString();
    EXPECT_EQ(app.logText().count(QStringLiteral("app: restarting into the installed version")), 1);
    EXPECT_EQ(installedInstances(app.homeFolder()), std::vector<qint64>{second});
}

} // namespace
