// The backends the launch picks in a KDE Plasma session, and that they do
// their work there: KWin running headless with xdg-desktop-portal and KDE's
// backend, this test program allowed fake input and KWin's window list as its
// desktop file would be. The loader reads the session from the environment as
// the application does.
#include "core/discovery/MeetingDetector.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "fixtures/FakeInputKeyboard.h"
#include "fixtures/KWinSession.h"
#include "platform/Accessibility.h"
#include "platform/KeyAccess.h"
#include "platform/KeyEvents.h"
#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"
#include "platform/linux/session/PlatformLoader.h"

#include <QCoreApplication>
#include <QProcess>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <memory>

namespace tandemo::session {
namespace {

using testing::KWinSession;
using testing::processEventsUntil;

constexpr keys::DictationKey rightAlt{KeyCode::rightOption, ModifierMask::option};
const QString grantKey = QStringLiteral("grant");

class PlasmaSessionTest : public ::testing::Test {
protected:
    // One session for the suite; this process joins it before anything here
    // has asked for the session bus.
    static void SetUpTestSuite() {
        session = new KWinSession(
            {.portal = true,
             .restrictedInterfaces = {{QCoreApplication::applicationFilePath(),
                                       QStringLiteral("org_kde_kwin_fake_input,org_kde_plasma_window_management")}}});
        if (!session->error().isEmpty()) return;
        qputenv("WAYLAND_DISPLAY", session->waylandDisplay().toLocal8Bit());
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("DBUS_SESSION_BUS_ADDRESS", session->bus().address().toLocal8Bit());
        qunsetenv("DISPLAY");
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override { ASSERT_EQ(session->error(), QString()); }

    std::unique_ptr<PlatformLoader> load(const QString& overrides = {}) {
        return std::make_unique<PlatformLoader>(
            probeSession(false), parseOverrides(overrides), [] { return rightAlt; }, preferences, grantKey);
    }
    // A Qt line edit in the session, focused, that prints its text on Return.
    bool startLineEdit() {
        session->start(QStringLiteral("probe"), QStringLiteral(TANDEMO_DESKTOP_PROBE),
                       {QStringLiteral("lineedit"), QStringLiteral("Probe")});
        return probeSays(QStringLiteral("ready"));
    }
    bool probeSays(const QString& line, const QString& probe = QStringLiteral("probe")) {
        return processEventsUntil([&] { return session->logOf(probe).contains(line); }, QDeadlineTimer(20000));
    }
    // A window of another application, which takes each line written to it as its new title.
    QProcess* openWindow(const QString& name, const QString& applicationId, const QString& title) {
        QProcess* window = session->start(name, QStringLiteral(TANDEMO_DESKTOP_PROBE),
                                          {QStringLiteral("window"), title, applicationId});
        EXPECT_TRUE(probeSays(QStringLiteral("ready"), name)) << session->logOf(name).toStdString();
        return window;
    }

    static KWinSession* session;
    fakes::FakePreferences preferences;
};
KWinSession* PlasmaSessionTest::session = nullptr;

QString backendOf(const PlatformLoader& loader, Capability capability) { return loader.choice(capability).backend; }

TEST_F(PlasmaSessionTest, TheDesktopShortcutAndKWinsFakeInputAreChosenAndTextIsPasted) {
    const auto loader = load();
    EXPECT_EQ(loader->sessionType(), SessionType::wayland);
    EXPECT_EQ(backendOf(*loader, Capability::keys), QStringLiteral("global-shortcuts"));
    EXPECT_EQ(backendOf(*loader, Capability::insert), QStringLiteral("kwin-fake-input"));
    EXPECT_EQ(backendOf(*loader, Capability::clipboard), QStringLiteral("data-control"));
    EXPECT_TRUE(loader->report().contains(QStringLiteral("platform: wayland session (KDE)")))
        << loader->report().join(u'\n').toStdString();
    EXPECT_TRUE(loader->canInsert());

    // The clipboard set without the focus, then the paste chord: the field
    // of the application in front holds the text.
    ASSERT_TRUE(startLineEdit()) << session->logOf(QStringLiteral("probe")).toStdString();
    Pasteboard& clipboard = loader->pasteboard();
    EXPECT_TRUE(clipboard.reachesFocusedApplication());
    clipboard.clear();
    clipboard.setText(QStringLiteral("Grüße aus Tandemo"));
    // Written content reaches the compositor once its count is asked (as the
    // inserter asks before the chord); on a busy machine the chord would
    // otherwise paste what the clipboard held before.
    clipboard.changeCount();
    loader->keySynth().postPaste();
    // Return, typed on a keyboard of its own once the paste has landed: its
    // keys could otherwise reach KWin before the paste's.
    EXPECT_TRUE(probeSays(QStringLiteral("edited:Grüße aus Tandemo")))
        << session->logOf(QStringLiteral("probe")).toStdString();
    testing::FakeInputKeyboard keyboard(session->waylandDisplay().toLocal8Bit().constData());
    ASSERT_TRUE(keyboard.isAvailable());
    keyboard.tap({KEY_ENTER});
    EXPECT_TRUE(probeSays(QStringLiteral("text:Grüße aus Tandemo")))
        << session->logOf(QStringLiteral("probe")).toStdString();
}

TEST_F(PlasmaSessionTest, TheSetUpAsksForTheShortcutsKeyUntilTheDesktopGivesOne) {
    const auto loader = load();
    ASSERT_TRUE(loader->keyEvents().addGlobalMonitor([](const KeyEvent&) {}));
    // Plasma 5.27 binds the shortcuts without a key; the user gives one in its settings.
    processEventsUntil([] { return false; }, QDeadlineTimer(2000));
    const std::optional<KeyAccessStep> step = loader->keyAccess().step(QStringLiteral("Right Alt"));
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->done);
    EXPECT_EQ(step->title, QStringLiteral("Dictation shortcut"));
    EXPECT_TRUE(step->detail.contains(QLatin1String("shortcut settings"))) << step->detail.toStdString();
}

TEST_F(PlasmaSessionTest, WithoutFakeInputTheRemoteDesktopKeyboardTypesOnceGranted) {
    // As where KWin keeps fake input from this program, and no clipboard reaches other applications.
    const auto loader = load(QStringLiteral("insert=remote-desktop clipboard=none"));
    ASSERT_EQ(backendOf(*loader, Capability::insert), QStringLiteral("remote-desktop"));
    EXPECT_FALSE(loader->pasteboard().reachesFocusedApplication());
    // The desktop is asked at launch; once it grants the keyboard, text can be
    // inserted, which the setup assistant's Accessibility step shows.
    EXPECT_FALSE(loader->accessibility().isProcessTrusted());
    ASSERT_TRUE(processEventsUntil([&] { return loader->canInsert(); }, QDeadlineTimer(20000)))
        << session->logOf(QStringLiteral("portal-kde")).toStdString();
    EXPECT_TRUE(loader->accessibility().probeTrust());
    ASSERT_TRUE(startLineEdit()) << session->logOf(QStringLiteral("probe")).toStdString();
    EXPECT_TRUE(loader->keySynth().typeText(QStringLiteral("Hello from KDE 42\n")));
    EXPECT_TRUE(probeSays(QStringLiteral("text:Hello from KDE 42")))
        << session->logOf(QStringLiteral("probe")).toStdString();
}

TEST_F(PlasmaSessionTest, WithKeyCommandsOnlyTheStepIsDoneOnceACommandArrived) {
    const auto loader = load(QStringLiteral("keys=command"));
    const auto step = [&] { return loader->keyAccess().step(QStringLiteral("Right Alt")); };
    ASSERT_TRUE(step());
    EXPECT_FALSE(step()->done);
    EXPECT_TRUE(step()->detail.contains(QLatin1String("tandemo --dictation-key toggle")));
    loader->keyCommands().perform(keys::KeyCommand::toggle);
    EXPECT_TRUE(step()->done);
}

TEST_F(PlasmaSessionTest, KWinsWindowListNamesABrowserCallByItsTitle) {
    const QString chromiumId = QStringLiteral("org.chromium.Chromium");
    const QString firefoxId = QStringLiteral("org.mozilla.firefox");
    // Open before the launch: KWin tells of it when the list is first read.
    QProcess* firefox = openWindow(QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
                                   QStringLiteral("Meet - xyz-abcd-efg — Mozilla Firefox"));
    const auto loader = load();
    ASSERT_EQ(backendOf(*loader, Capability::windows), QStringLiteral("plasma-windows"))
        << loader->report().join(u'\n').toStdString();
    const Accessibility& accessibility = loader->accessibility();
    // Chromium records from the microphone; a call's title in Firefox is not its.
    const std::vector<AudioProcess> processes{{.pid = 4242, .bundleID = chromiumId, .isRunningInput = true}};
    const auto detected = [&] {
        return MeetingDetector::classify(
            processes, 0, [&](const QString& id) { return accessibility.windowTitles(id); },
            [](std::int32_t) -> std::optional<QString> { return std::nullopt; }, std::nullopt);
    };
    const auto titlesOf = [&](const QString& id) { return accessibility.windowTitles(id).join(u'|').toStdString(); };
    EXPECT_EQ(accessibility.windowTitles(firefoxId),
              QStringList{QStringLiteral("Meet - xyz-abcd-efg — Mozilla Firefox")});

    // Opened while Tandemo runs.
    QProcess* chromium =
        openWindow(QStringLiteral("chromium"), QStringLiteral("chromium"), QStringLiteral("New Tab - Chromium"));
    ASSERT_TRUE(processEventsUntil([&] {
        return accessibility.windowTitles(chromiumId) == QStringList{QStringLiteral("New Tab - Chromium")};
    })) << titlesOf(chromiumId);
    EXPECT_FALSE(detected());

    // The user joins a call in Chromium: its window's title changes.
    chromium->write("Meet - abc-defg-hij — Chromium\n");
    ASSERT_TRUE(processEventsUntil([&] { return detected().has_value(); })) << titlesOf(chromiumId);
    EXPECT_EQ(detected()->service, MeetingService::meet);
    EXPECT_EQ(detected()->bundleID, chromiumId);
    EXPECT_EQ(accessibility.windowTitles(chromiumId), QStringList{QStringLiteral("Meet - abc-defg-hij — Chromium")});

    // Closing the window ends what its title said.
    chromium->closeWriteChannel();
    ASSERT_TRUE(processEventsUntil([&] { return accessibility.windowTitles(chromiumId).isEmpty(); }))
        << titlesOf(chromiumId);
    EXPECT_FALSE(detected());
    EXPECT_EQ(accessibility.windowTitles(firefoxId).size(), 1) << titlesOf(firefoxId);
    firefox->closeWriteChannel();
    EXPECT_TRUE(processEventsUntil([&] { return accessibility.windowTitles(firefoxId).isEmpty(); }));
}

} // namespace
} // namespace tandemo::session
