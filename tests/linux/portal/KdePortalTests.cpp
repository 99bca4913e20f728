#include "core/foundation/Config.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "fixtures/KWinSession.h"
#include "linux/keys/HotkeyReports.h"
#include "platform/linux/portal/GlobalShortcutsKeyEvents.h"
#include "platform/linux/portal/RemoteDesktopKeySynth.h"

#include <gtest/gtest.h>

namespace tandemo::portal {
namespace {

using testing::KWinSession;
using testing::processEventsUntil;

// The clients against the real xdg-desktop-portal (1.16) with KDE's backend
// (5.27) in a headless KWin session, as on a Debian 12 Plasma desktop.
class KdePortalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(session.error(), QString()); }

    bool probeSays(const QString& line) {
        return processEventsUntil([&] { return session.logOf(QStringLiteral("probe")).contains(line); },
                                  QDeadlineTimer(20000));
    }
    QProcess* startProbe(const QString& mode) {
        QProcess* probe = session.start(QStringLiteral("probe"), QStringLiteral(TANDEMO_DESKTOP_PROBE),
                                        {mode, QStringLiteral("Probe")});
        return probeSays(QStringLiteral("ready")) ? probe : nullptr;
    }

    KWinSession session{{.portal = true, .restrictedInterfaces = {}}};
    QDBusConnection bus = session.bus().connect(QStringLiteral("tandemo-test-application"));
    fakes::FakePreferences preferences;
    fakes::FakePlatformTerms terms;
};

TEST_F(KdePortalTest, TheRemoteDesktopKeyboardPastesIntoTheFocusedWindow) {
    QProcess* probe = startProbe(QStringLiteral("keys"));
    ASSERT_TRUE(probe) << session.logOf(QStringLiteral("probe")).toStdString();
    RemoteDesktopKeySynth synth(bus, preferences, PreferenceKey::remoteDesktopRestoreToken,
                                [] { return QStringList{QStringLiteral("tandemo-desktop-probe")}; });
    synth.start();
    ASSERT_TRUE(
        processEventsUntil([&] { return synth.state() == RemoteDesktopKeySynth::State::ready; }, QDeadlineTimer(20000)))
        << session.logOf(QStringLiteral("portal-kde")).toStdString();
    // Portal 1.16 keeps no grants: nothing to store.
    EXPECT_EQ(preferences.stringValue(PreferenceKey::remoteDesktopRestoreToken), std::nullopt);
    synth.postPaste();
    EXPECT_TRUE(probeSays(QStringLiteral("keys:Ctrl+V"))) << session.logOf(QStringLiteral("probe")).toStdString();
}

TEST_F(KdePortalTest, TextTypedThroughTheRemoteDesktopKeyboardArrives) {
    ASSERT_TRUE(startProbe(QStringLiteral("lineedit"))) << session.logOf(QStringLiteral("probe")).toStdString();
    RemoteDesktopKeySynth synth(bus, preferences, PreferenceKey::remoteDesktopRestoreToken,
                                [] { return QStringList(); });
    synth.start();
    ASSERT_TRUE(processEventsUntil([&] { return synth.state() == RemoteDesktopKeySynth::State::ready; },
                                   QDeadlineTimer(20000)));
    EXPECT_TRUE(synth.typeText(QStringLiteral("Hello, World 42\n")));
    EXPECT_TRUE(probeSays(QStringLiteral("text:Hello, World 42")))
        << session.logOf(QStringLiteral("probe")).toStdString();
}

// Plasma 5.27's backend binds nothing through the portal: it expects the
// shortcuts in an option of CreateSession that this portal version does not
// pass on, answers BindShortcuts with success and no shortcut, and leaves
// the keys to System Settings' shortcuts page (it would need an application
// id, which a process outside a desktop-launched systemd scope lacks). The
// client must come through that as a bound session with no trigger.
TEST_F(KdePortalTest, GlobalShortcutsEndBoundWithoutATriggerOnPlasma527) {
    HotkeyChoice::setCurrent(preferences, HotkeyChoice::rightOption);
    GlobalShortcutsKeyEvents keys(bus, testing::chosenDictationKey(preferences, terms));
    EXPECT_TRUE([&] {
        std::optional<bool> available;
        [](QCoro::Task<bool> task, std::optional<bool>& into) -> QCoro::Task<> {
            into = co_await std::move(task);
        }(GlobalShortcutsKeyEvents::isAvailable(bus), available);
        processEventsUntil([&] { return available.has_value(); });
        return available.value_or(false);
    }());
    keys.addGlobalMonitor([](const KeyEvent&) {});
    ASSERT_TRUE(processEventsUntil([&] { return keys.state() != GlobalShortcutsKeyEvents::State::binding; },
                                   QDeadlineTimer(20000)));
    EXPECT_EQ(keys.state(), GlobalShortcutsKeyEvents::State::bound);
    EXPECT_EQ(keys.dictationTrigger(), QString());
}

} // namespace
} // namespace tandemo::portal
