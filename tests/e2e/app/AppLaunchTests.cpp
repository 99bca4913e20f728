// The real application on a private desktop against the real service: it
// starts, shows the sign-in page, and once the user signs in inside the web
// page it notices the session cookie and opens setup. Its icon sits in the
// system tray, and a click on it opens the status menu of a signed-in user
// with a microphone and no calendar.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QDir>
#include <QProcess>

#include <X11/keysym.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace {

using tandemo::testing::AccessibleElement;
using State = AccessibleElement::State;
using ::testing::ElementsAreArray;

void screenshot(const QString& name) {
    const QString folder = QStringLiteral(TANDEMO_ARTIFACTS_DIR "/e2e");
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name});
}

// One line of a menu as its user sees it: the title ("—" for a separator),
// whether it can be chosen and whether it has a check mark.
struct MenuLine {
    QString title;
    bool enabled = false;
    bool checked = false;
    bool operator==(const MenuLine&) const = default;
};

const QString separator = QStringLiteral("—");

void PrintTo(const MenuLine& line, std::ostream* out) {
    *out << '"' << line.title.toStdString() << '"';
    if (line.title != separator) *out << (line.enabled ? "" : " disabled") << (line.checked ? " checked" : "");
}

std::vector<MenuLine> linesOf(const AccessibleElement& menu) {
    std::vector<MenuLine> lines;
    for (const AccessibleElement& item : menu.children()) {
        if (item.role() == u"separator") lines.push_back({separator});
        else lines.push_back({item.name(), item.has(State::enabled), item.has(State::checked)});
    }
    return lines;
}

// The lines of the submenu that item `title` of `menu` opens.
std::vector<MenuLine> submenuLines(const AccessibleElement& menu, const QString& title) {
    const std::optional<AccessibleElement> item = menu.child(title);
    if (!item) return {};
    const std::vector<AccessibleElement> submenus = item->children();
    return submenus.empty() ? std::vector<MenuLine>{} : linesOf(submenus.front());
}

TEST(AppLaunch, SignsInOpensSetupAndOffersTheStatusMenuInTheTray) {
    tandemo::testing::DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    tandemo::testing::PulseAudioFixture sound; // a microphone, so dictation is ready once signed in
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    ASSERT_TRUE(tray.waitForStarted());
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    tandemo::testing::ShownPopupMenus popupMenus;

    tandemo::testing::AppUnderTest app(desktop, service);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog("setup: waiting for sign-in")) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    EXPECT_TRUE(app.waitForLog("setup: signed in, opening setup", 30000)) << app.logText().toStdString();
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
        app.pid(), tandemo::testing::withRoleAndName(QStringLiteral("frame"), QStringLiteral("Set Up Tandemo"))));
    screenshot("signed-in.png");
    EXPECT_FALSE(app.logText().contains("status menu: unavailable")) << "the tray host is running";

    // The icon sits in the tray; a left click opens the status menu.
    std::optional<QRect> icon;
    ASSERT_TRUE(tandemo::testing::processEventsUntil(
        [&] { return (icon = desktop.embeddedWindow(tray.processId(), app.pid())).has_value(); }))
        << "no icon of the application in the tray";
    ASSERT_TRUE(desktop.click(icon->center().x(), icon->center().y()));
    const std::optional<AccessibleElement> menu = popupMenus.next(app.pid(), QDeadlineTimer(10000));
    ASSERT_TRUE(menu) << "a left click on the icon opened no menu";

    // What a signed-in user with a microphone and no calendar finds there.
    EXPECT_THAT(linesOf(*menu), ElementsAreArray(std::vector<MenuLine>{
        {"Hold Fn to dictate", false, false},
        {separator},
        {"Open Tandemo", true, false},
        {"Copy Last Dictation", false, false},
        {separator},
        {"Meetings", false, false},
        {"Transcribe a Meeting", true, false},
        {"Connect Calendar…", true, false},
        {"Meeting Settings", true, false},
        {separator},
        {"Dictation Key", true, false},
        {"Dictation Sounds", true, true},
        {"Launch at Login", true, false},
        {"Set Up Tandemo…", true, false},
        {"Check for Updates…", false, false},
        {separator},
        {"Quit Tandemo", true, false},
    }));
    EXPECT_THAT(submenuLines(*menu, QStringLiteral("Dictation Key")), ElementsAreArray(std::vector<MenuLine>{
        {"Fn", true, true},
        {"Right Alt", true, false},
        {"Right Super", true, false},
    }));
    EXPECT_THAT(submenuLines(*menu, QStringLiteral("Meeting Settings")), ElementsAreArray(std::vector<MenuLine>{
        {"Notice Calls (Zoom, Meet, Teams…)", true, true},
        {"Offer to Transcribe Calendar Meetings", false, true},
        {"Start Transcribing Calls Automatically", true, false},
        {separator},
        {"Show Saved Recordings in Files", true, false},
    }));
    screenshot("tray-menu.png");

    desktop.typeChord({XK_Escape});
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] { return !menu->has(State::showing); },
                                                     QDeadlineTimer(5000)))
        << "Escape left the menu open";

    tray.terminate();
    tray.waitForFinished(2000);
}

} // namespace
