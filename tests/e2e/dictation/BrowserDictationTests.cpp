// Dictation into web browsers, where people type most: Debian's Firefox ESR
// and Chromium as they come, with the application's real backends, a virtual
// microphone speaking through espeak-ng and the service in test mode. The page
// copies its field into its title on every input, so the window's title shows
// what the field holds.
//
// Firefox answers a bare tap of Alt by opening its menu bar and taking the
// focus there, so the dictation key a new user has, Right Alt, must never
// reach it as one: held in the field and let go, it leaves the text in the
// field and the focus with it, on X11 (keys through XTest, openbox) and on
// sway (the virtual keyboard). Where a browser cannot reach the accessibility
// bus (a sandbox), nothing tells what has the focus there, and the text is
// pasted all the same and left on the clipboard.
#include "AccessibleTree.h"
#include "AppUnderTest.h"
#include "DesktopWindows.h"
#include "UserDesktop.h"
#include "WebBrowser.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"
#include "fixtures/SwaySession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace tandemo::testing;

const QString speech = QStringLiteral("Meet me at noon.");
const QString firefoxSuffix = QStringLiteral(" — Mozilla Firefox");
// A browser's first start on a busy machine.
constexpr int browserStart = 180000;

// A page whose text area fills the window, titled "Notes" until the area has
// the keyboard focus, then "Notes, focused" until the first input, and "field:"
// and the area's text after every input; the area takes the focus from the
// start when `autofocus`. Answers its address.
QString notesPage(const QTemporaryDir& folder, bool autofocus) {
    const QString path = folder.filePath(QStringLiteral("notes.html"));
    QFile page(path);
    if (!page.open(QIODevice::WriteOnly)) return {};
    page.write("<!doctype html><html><head><meta charset=\"utf-8\"><title>Notes</title>"
               "<style>html, body { margin: 0; height: 100%; } "
               "textarea { box-sizing: border-box; width: 100%; height: 100%; }</style></head><body>"
               "<textarea " +
               QByteArray(autofocus ? "autofocus" : "") +
               "></textarea><script>\n"
               "const area = document.querySelector('textarea');\n"
               "const focused = setInterval(() => {\n"
               "  if (document.hasFocus() && document.activeElement === area) {\n"
               "    document.title = 'Notes, focused';\n"
               "    clearInterval(focused);\n"
               "  }\n"
               "}, 50);\n"
               "area.oninput = () => {\n"
               "  clearInterval(focused);\n"
               "  document.title = 'field:' + area.value;\n"
               "};\n"
               "</script></body></html>");
    return QUrl::fromLocalFile(path).toString();
}

bool isTextArea(const AccessibleElement& element) {
    return element.has(AccessibleElement::State::editable) && element.role() == u"entry";
}

// The title of the window of process `pid` on the X11 desktop; empty while there is none.
QString x11TitleOf(DesktopWindows& windows, qint64 pid) {
    return QString::fromUtf8(windows.titleOfProcess(pid).value_or(QByteArray()));
}

// The title of the window of process `pid` in sway's tree; empty while there is none.
QString swayTitleOf(const SwaySession& sway, qint64 pid) {
    const std::optional<QByteArray> tree = sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!tree) return {};
    const std::function<QString(const QJsonObject&)> search = [&](const QJsonObject& node) {
        if (node.value(QLatin1String("pid")).toInteger() == pid) return node.value(QLatin1String("name")).toString();
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
                if (QString found = search(child.toObject()); !found.isEmpty()) return found;
        return QString();
    };
    return search(QJsonDocument::fromJson(*tree).object());
}

// What `read` gives once it gives `expected`, else what it gave last (for
// the failure message) when `milliseconds` have passed.
QString onceItReads(const std::function<QString()>& read, const QString& expected, int milliseconds = 30000) {
    QString text;
    processEventsUntil(
        [&] {
            text = read();
            return text == expected;
        },
        QDeadlineTimer(milliseconds));
    return text;
}

// Starts the application with the dictation key a new user has (Right Alt),
// the service answering `speech`, and signs in inside its page once the log
// has `readyLine`. Empty when it went so; otherwise what failed.
QString startSignedIn(AppUnderTest& app, ServiceProcess& service, const QString& readyLine) {
    service.control("POST", QStringLiteral("/_test/transcripts"), QJsonObject{{"text", speech}});
    app.setPreference(QStringLiteral("setupShown"), true);
    app.setPreference(QStringLiteral("meetings.detect"), false);
    if (!app.start()) return QStringLiteral("the application did not start");
    if (!app.waitForLog(readyLine)) return QStringLiteral("no \"%1\" in the log:\n%2").arg(readyLine, app.logText());
    if (!app.signIn(QStringLiteral("ada@example.org"))) return QStringLiteral("signing in inside the page failed");
    return QString();
}

// Whether the application has seen its own windows lose the focus: only then
// do the whole desktop's keys count.
bool applicationWindowsInactive(const AppUnderTest& app) {
    return processEventsUntil([&] {
        const auto windows = windowsOf(app.pid());
        return std::none_of(windows.begin(), windows.end(), [](const AccessibleElement& window) {
            return window.has(AccessibleElement::State::active);
        });
    });
}

// Holds Right Alt through XTest; once the application records, the
// microphone hears the speech; then lets go. Empty when it went so;
// otherwise what failed.
QString holdRightAltAndSpeak(DesktopSession& desktop, PulseAudioFixture& sound, const AppUnderTest& app) {
    const QString file = sound.speechFile(speech);
    if (file.isEmpty()) return QStringLiteral("no speech");
    desktop.sendKey(XK_Alt_R, true);
    const bool recording = processEventsUntil([&] { return recordsFromSoundServer(sound, app.pid()); });
    if (recording) sound.playIntoMicrophone(file);
    desktop.sendKey(XK_Alt_R, false);
    return recording ? QString() : QStringLiteral("holding Right Alt started no recording");
}

// The outcome of the first insertion: the log's line from "insert → " on.
QString insertion(const AppUnderTest& app) {
    if (!app.waitForLog(QStringLiteral("insert → "), 60000)) return {};
    const QString log = app.logText();
    return log.mid(log.indexOf(QStringLiteral("insert → "))).section(QLatin1Char('\n'), 0, 0);
}

// An X11 desktop with its sound server, the service and the application,
// signed in, for each test.
class BrowserDictationOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
        ASSERT_TRUE(sound.start()) << sound.error().toStdString();
        ASSERT_TRUE(service.isRunning());
        ASSERT_EQ(startSignedIn(app, service, QStringLiteral("app: launching")), QString());
    }

    DesktopSession desktop;
    PulseAudioFixture sound;
    ServiceProcess service;
    AppUnderTest app{desktop, service};
};

TEST_F(BrowserDictationOnX11, RightAltHeldInAFirefoxFieldLeavesTheTextThereAndOpensNoMenu) {

    // Accessibility is on on the desktop, so Firefox publishes its tree.
    ASSERT_TRUE(switchAccessibilityOn());
    QTemporaryDir pages;
    WebBrowser firefox(WebBrowser::Kind::firefox, notesPage(pages, false));
    DesktopWindows windows(desktop.display());
    const auto title = [&] { return x11TitleOf(windows, firefox.pid()); };
    const QString loaded = QStringLiteral("Notes") + firefoxSuffix;
    ASSERT_EQ(onceItReads(title, loaded, browserStart), loaded);
    // The user clicks into the field, once it has its place on the screen.
    std::optional<QRect> place;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const std::optional<AccessibleElement> field = findOnScreen(firefox.pid(), isTextArea);
            place = field ? field->frame() : std::nullopt;
            return place.has_value();
        },
        QDeadlineTimer(60000)))
        << "Firefox shows no text area; shown:\n"
        << shownElements(firefox.pid()).toStdString();
    ASSERT_TRUE(desktop.click(place->center().x(), place->center().y()));
    const QString focused = QStringLiteral("Notes, focused") + firefoxSuffix;
    ASSERT_EQ(onceItReads(title, focused), focused);
    ASSERT_TRUE(waitUntilOnScreen(firefox.pid(), isFocusedTextField)) << "the accessibility bus shows no focused field";
    ASSERT_TRUE(applicationWindowsInactive(app)) << "the application's window kept focus";

    ASSERT_EQ(holdRightAltAndSpeak(desktop, sound, app), QString());
    const QString inserted = insertion(app);
    EXPECT_TRUE(inserted.startsWith(QStringLiteral("insert → pasted (role=")))
        << "\"" << inserted.toStdString() << "\"\n"
        << app.logText().toStdString();
    const QString dictated = QStringLiteral("field:") + speech + firefoxSuffix;
    EXPECT_EQ(onceItReads(title, dictated), dictated);
    // No menu bar took the focus: the next key the user types lands in the field.
    ASSERT_TRUE(desktop.typeChord({XK_x}));
    const QString typedOn = QStringLiteral("field:") + speech + QStringLiteral("x") + firefoxSuffix;
    EXPECT_EQ(onceItReads(title, typedOn), typedOn);
    screenshot(QStringLiteral("firefox-dictated"));
}

TEST(BrowserDictation, RightAltHeldInAFirefoxFieldOnSwayLeavesTheTextThereAndOpensNoMenu) {
    DesktopSession bus(DesktopSession::Options{.xServer = false, .windowManager = false, .accessibilityBus = true});
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    SwaySession sway(swayFloatingPanelRules);
    ASSERT_TRUE(sway.isRunning()) << sway.error().toStdString();
    PulseAudioFixture sound;
    ASSERT_TRUE(sound.start()) << sound.error().toStdString();
    ServiceProcess service;
    ASSERT_TRUE(service.isRunning());
    AppUnderTest app(bus, sway, service);
    ASSERT_EQ(startSignedIn(app, service, QStringLiteral("insert: virtual-keyboard")), QString());

    // Accessibility is on on the desktop, so Firefox publishes its tree.
    ASSERT_TRUE(switchAccessibilityOn());
    QTemporaryDir pages;
    WebBrowser firefox(WebBrowser::Kind::firefox, notesPage(pages, true), sway.clientEnvironment());
    const auto title = [&] { return swayTitleOf(sway, firefox.pid()); };
    const QString focused = QStringLiteral("Notes, focused") + firefoxSuffix;
    ASSERT_EQ(onceItReads(title, focused, browserStart), focused);
    ASSERT_TRUE(waitUntilOnScreen(firefox.pid(), isFocusedTextField, QDeadlineTimer(60000)))
        << "the accessibility bus shows no focused field; shown:\n"
        << shownElements(firefox.pid()).toStdString();
    ASSERT_TRUE(applicationWindowsInactive(app)) << "the application's window kept focus";

    // Right Alt goes down on the seat's keyboard and reaches Firefox, and the
    // application hears of it through its command, as a key binding that lets
    // the key through (or reading the keyboard devices) has it.
    const QString file = sound.speechFile(speech);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(sway.pressKey(KEY_RIGHTALT));
    ASSERT_EQ(app.runLaunch({QStringLiteral("--dictation-key"), QStringLiteral("press")}), 0);
    ASSERT_TRUE(processEventsUntil([&] { return recordsFromSoundServer(sound, app.pid()); }))
        << "the press started no recording\n"
        << app.logText().toStdString();
    ASSERT_TRUE(sound.playIntoMicrophone(file));
    ASSERT_TRUE(sway.releaseKey(KEY_RIGHTALT));
    ASSERT_EQ(app.runLaunch({QStringLiteral("--dictation-key"), QStringLiteral("release")}), 0);

    const QString inserted = insertion(app);
    EXPECT_TRUE(inserted.startsWith(QStringLiteral("insert → pasted (role=")))
        << "\"" << inserted.toStdString() << "\"\n"
        << app.logText().toStdString();
    const QString dictated = QStringLiteral("field:") + speech + firefoxSuffix;
    EXPECT_EQ(onceItReads(title, dictated), dictated);
    // No menu bar took the focus: the next key the user types lands in the field.
    ASSERT_TRUE(sway.type(QStringLiteral("x")));
    const QString typedOn = QStringLiteral("field:") + speech + QStringLiteral("x") + firefoxSuffix;
    EXPECT_EQ(onceItReads(title, typedOn), typedOn);
}

TEST_F(BrowserDictationOnX11, InAChromiumFieldNothingTellsOfTheTextIsPastedAndLeftOnTheClipboard) {

    copyToClipboard("kept on the clipboard");
    QTemporaryDir pages;
    // Chromium stays off the accessibility bus whatever asks for it, as a
    // sandboxed application that cannot reach the bus does.
    QProcessEnvironment sandboxed = QProcessEnvironment::systemEnvironment();
    sandboxed.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/at-spi-bus"));
    WebBrowser chromium(WebBrowser::Kind::chromium, notesPage(pages, true), sandboxed,
                        {QStringLiteral("--disable-renderer-accessibility")});
    DesktopWindows windows(desktop.display());
    const auto title = [&] { return x11TitleOf(windows, chromium.pid()); };
    ASSERT_EQ(onceItReads(title, QStringLiteral("Notes, focused"), browserStart), QStringLiteral("Notes, focused"));
    ASSERT_FALSE(findOnScreen(chromium.pid(), isFocusedTextField).has_value())
        << "Chromium shows its field on the accessibility bus; this needs an application that shows none";
    ASSERT_TRUE(applicationWindowsInactive(app)) << "the application's window kept focus";

    ASSERT_EQ(holdRightAltAndSpeak(desktop, sound, app), QString());
    const QString inserted = insertion(app);
    EXPECT_TRUE(inserted.startsWith(QStringLiteral("insert → pasted (focus unknown: ")))
        << "\"" << inserted.toStdString() << "\"\n"
        << app.logText().toStdString();
    const QString dictated = QStringLiteral("field:") + speech;
    EXPECT_EQ(onceItReads(title, dictated), dictated);
    // The pill says it briefly; long after the clipboard of a known field
    // would be back, the text is still there, for a paste that missed.
    const auto note = withRoleAndName(QStringLiteral("label"), QStringLiteral("Pasted — also on the clipboard"));
    EXPECT_TRUE(waitUntilOnScreen(app.pid(), note, QDeadlineTimer(10000))) << "the pill says nothing of it; shown:\n"
                                                                           << shownElements(app.pid()).toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return !findOnScreen(app.pid(), note).has_value(); }, QDeadlineTimer(10000)))
        << "the pill's note stayed";
    EXPECT_EQ(clipboardText(), speech);
}

} // namespace
