// The real application on a private desktop against the real service, met as
// a new user meets it: it starts with a fresh profile, shows the sign-in page,
// and once the user signs in inside the web page it notices the session cookie
// and opens setup. Its icon sits in the system tray, and a click on it opens
// the status menu of a signed-in user with a microphone and no calendar. The
// user clicks through the setup assistant and dictates with the default key
// (Right Alt): held, hands-free, and cancelled with Escape, then undone with a
// click on the pill.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "UserDesktop.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"

#include <QJsonObject>
#include <QProcess>

#include <X11/keysym.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using namespace std::chrono_literals;
using tandemo::testing::AccessibleElement;
using tandemo::testing::pause;
using tandemo::testing::screenshot;
using tandemo::testing::TextFieldApp;
using tandemo::testing::withRoleAndName;
using State = AccessibleElement::State;
using ::testing::ElementsAreArray;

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

// Two quick taps of Right Alt, as a person starts a hands-free dictation.
bool doubleTapRightAlt(tandemo::testing::DesktopSession& desktop) {
    for (int tap = 0; tap < 2; ++tap) {
        if (!desktop.sendKey(XK_Alt_R, true)) return false;
        pause(60ms);
        if (!desktop.sendKey(XK_Alt_R, false)) return false;
        pause(80ms);
    }
    return true;
}

QString clipboard() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    xclip.waitForFinished(3000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

TEST(AppLaunch, AFreshProfileSignsInIsSetUpAndDictatesWithTheDefaultKey) {
    tandemo::testing::DesktopSession desktop;
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    tandemo::testing::PulseAudioFixture sound; // a microphone, so dictation is ready once signed in
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    tandemo::testing::TrayHost tray;
    ASSERT_TRUE(tray.isRunning());
    tandemo::testing::ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    tandemo::testing::ShownPopupMenus popupMenus;

    tandemo::testing::AppUnderTest app(desktop, service);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog("setup: waiting for sign-in")) << app.logText().toStdString();
    ASSERT_TRUE(app.signIn(QStringLiteral("ada@example.org"))) << "signing in inside the page failed";
    EXPECT_TRUE(app.waitForLog("setup: signed in, opening setup", 30000)) << app.logText().toStdString();
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
        app.pid(), withRoleAndName(QStringLiteral("frame"), QStringLiteral("Set Up Tandemo"))));
    screenshot(QStringLiteral("signed-in"));
    EXPECT_FALSE(app.logText().contains("status menu: unavailable")) << "the tray host is running";

    // The icon sits in the tray; a left click opens the status menu.
    const std::optional<QRect> icon = tray.iconOf(desktop, app.pid());
    ASSERT_TRUE(icon) << "no icon of the application in the tray";
    ASSERT_TRUE(desktop.click(icon->center().x(), icon->center().y()));
    const std::optional<AccessibleElement> menu = popupMenus.next(app.pid(), QDeadlineTimer(10000));
    ASSERT_TRUE(menu) << "a left click on the icon opened no menu";

    // What a signed-in user with a microphone and no calendar finds there:
    // the key no stored choice names is Right Alt.
    EXPECT_THAT(linesOf(*menu), ElementsAreArray(std::vector<MenuLine>{
                                    {"Hold Right Alt to dictate", false, false},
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
                                                                          {"Fn", true, false},
                                                                          {"Right Alt", true, true},
                                                                          {"Right Super", true, false},
                                                                      }));
    EXPECT_THAT(submenuLines(*menu, QStringLiteral("Meeting Settings")), ElementsAreArray(std::vector<MenuLine>{
        {"Notice Calls (Zoom, Meet, Teams…)", true, true},
        {"Offer to Transcribe Calendar Meetings", false, true},
        {"Start Transcribing Calls Automatically", true, false},
        {separator},
        {"Show Saved Recordings in Files", true, false},
    }));
    screenshot(QStringLiteral("tray-menu"));

    desktop.typeChord({XK_Escape});
    EXPECT_TRUE(tandemo::testing::processEventsUntil([&] { return !menu->has(State::showing); },
                                                     QDeadlineTimer(5000)))
        << "Escape left the menu open";

    // The setup assistant, clicked through: no step about the Fn key, whose
    // key does not dictate here.
    EXPECT_FALSE(tandemo::testing::findOnScreen(app.pid(), [](const AccessibleElement& element) {
        return element.name().contains(QStringLiteral("key does nothing else"));
    })) << "a step about the Fn key shows while Right Alt dictates";
    ASSERT_TRUE(app.clickButton(QStringLiteral("Continue")));
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(app.pid(), withRoleAndName("push button", "Back")));
    screenshot(QStringLiteral("setup-try"));
    ASSERT_TRUE(app.clickButton(QStringLiteral("Continue")));
    ASSERT_TRUE(tandemo::testing::waitUntilOnScreen(app.pid(), withRoleAndName("push button", "Done")));
    screenshot(QStringLiteral("setup-meetings"));
    ASSERT_TRUE(app.clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] {
        return !tandemo::testing::findOnScreen(app.pid(), withRoleAndName("frame", "Set Up Tandemo"));
    })) << "Done left the assistant open";

    // Hold Right Alt in a GTK field, speak, let go: the text arrives.
    const QString firstSpeech = sound.speechFile(QStringLiteral("Meet me at noon."));
    const QString secondSpeech = sound.speechFile(QStringLiteral("And bring the notes."));
    ASSERT_FALSE(firstSpeech.isEmpty());
    ASSERT_FALSE(secondSpeech.isEmpty());
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});
    TextFieldApp gtk(TextFieldApp::Toolkit::gtk);
    ASSERT_TRUE(gtk.waitForFocus()) << "the GTK field never had focus";
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return recordsFromSoundServer(sound, app.pid()); }))
        << "holding Right Alt started no recording";
    ASSERT_TRUE(sound.playIntoMicrophone(firstSpeech));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    EXPECT_TRUE(gtk.waitForText(QStringLiteral("Meet me at noon."))) << gtk.text().toStdString();
    screenshot(QStringLiteral("dictated-held"));

    // Hands-free: a double tap, speech, and a tap that ends the take. The
    // service answers while the key is still down; the text arrives all the same.
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "And bring the notes."}});
    const int pastedBefore = app.countInLog(QStringLiteral("insert → pasted"));
    ASSERT_TRUE(doubleTapRightAlt(desktop));
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return recordsFromSoundServer(sound, app.pid()); }));
    ASSERT_TRUE(sound.playIntoMicrophone(secondSpeech));
    EXPECT_TRUE(tandemo::testing::waitUntilOnScreen(
        app.pid(), withRoleAndName("label", "Right Alt to finish · esc to cancel"), QDeadlineTimer(5000)))
        << "the pill's hint does not name the key; shown:\n"
        << tandemo::testing::shownElements(app.pid()).toStdString();
    screenshot(QStringLiteral("dictating-hands-free"));
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, true));
    EXPECT_TRUE(tandemo::testing::processEventsUntil(
        [&] { return app.countInLog(QStringLiteral("insert → pasted")) > pastedBefore; }, QDeadlineTimer(30000)))
        << app.logText().toStdString();
    ASSERT_TRUE(desktop.sendKey(XK_Alt_R, false));
    EXPECT_TRUE(gtk.waitForText(QStringLiteral("Meet me at noon.And bring the notes."))) << gtk.text().toStdString();
    pause(1000ms); // past the clipboard's restore, which must not take the text back
    EXPECT_EQ(gtk.text(), QStringLiteral("Meet me at noon.And bring the notes."));

    // Hands-free in a Qt field, then Escape: the field stays as the user left
    // it, the pill offers Undo, and a click on it brings the text.
    TextFieldApp qt(TextFieldApp::Toolkit::qt);
    ASSERT_TRUE(qt.waitForFocus());
    app.type(QStringLiteral("draft"));
    ASSERT_TRUE(qt.waitForText(QStringLiteral("draft"))) << qt.text().toStdString();
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", "Meet me at noon."}});
    ASSERT_TRUE(doubleTapRightAlt(desktop));
    ASSERT_TRUE(tandemo::testing::processEventsUntil([&] { return recordsFromSoundServer(sound, app.pid()); }));
    ASSERT_TRUE(sound.playIntoMicrophone(firstSpeech));
    desktop.typeChord({XK_Escape});
    ASSERT_TRUE(
        tandemo::testing::waitUntilOnScreen(app.pid(), withRoleAndName("push button", "Undo"), QDeadlineTimer(10000)))
        << "the pill offers no Undo";
    screenshot(QStringLiteral("undo-offered"));
    EXPECT_EQ(qt.text(), QStringLiteral("draft")) << "Escape changed the field";
    ASSERT_TRUE(app.clickButton(QStringLiteral("Undo")));
    EXPECT_TRUE(qt.waitForText(QStringLiteral("draftMeet me at noon."))) << qt.text().toStdString();
    screenshot(QStringLiteral("undone"));
    EXPECT_TRUE(
        tandemo::testing::processEventsUntil([] { return !clipboard().contains(u"Meet me"); }, QDeadlineTimer(5000)))
        << "the dictated text stayed on the clipboard";
}

} // namespace
