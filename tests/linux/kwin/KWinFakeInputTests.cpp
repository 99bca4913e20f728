/*
 * Runs a KWin session together with a probe program that logs the key chords it receives, and
 * drives KWinFakeInputKeySynth against it. When the test executable is granted the fake-input
 * interface, postPaste sends Ctrl+V or Ctrl+Shift+V depending on the focused application's names.
 * Without the grant, the synthesizer reports itself unavailable and the session does not offer
 * Plasma window management. probeSays polls the probe's log for up to 20 seconds.
 */
#include "fakes/TestSupport.h"
#include "fixtures/KWinSession.h"
#include "platform/linux/kwin/KWinFakeInputKeySynth.h"
#include "platform/linux/kwin/PlasmaWindows.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tandemo::kwin {
namespace {

using testing::KWinSession;
using testing::processEventsUntil;

// Waits until the probe program's output holds `line`.
bool probeSays(KWinSession& session, const QString& line) {
    return processEventsUntil([&] { return session.logOf(QStringLiteral("probe")).contains(line); },
                              QDeadlineTimer(20000));
}

TEST(KWinFakeInputTest, ThePasteChordReachesTheFocusedWindow) {
    // This entry pairs this test executable's path with org_kde_kwin_fake_input, which grants the
    // test that interface.
    KWinSession session({.restrictedInterfaces = {
                             {QCoreApplication::applicationFilePath(), QStringLiteral("org_kde_kwin_fake_input")}}});
    ASSERT_EQ(session.error(), QString());
    session.start(QStringLiteral("probe"), QStringLiteral(TANDEMO_DESKTOP_PROBE),
                  {QStringLiteral("keys"), QStringLiteral("Probe")});
    ASSERT_TRUE(probeSays(session, QStringLiteral("ready"))) << session.logOf(QStringLiteral("probe")).toStdString();

    // The application in front decides the chord: a terminal takes Ctrl+Shift+V.
    QStringList focused{QStringLiteral("tandemo-desktop-probe")};
    // focused is captured by reference, so changing it further down changes the chord the next
    // postPaste picks, without building a new synth.
    KWinFakeInputKeySynth synth([&] { return focused; }, session.waylandDisplay().toLocal8Bit().constData());
    ASSERT_TRUE(synth.isAvailable());
    synth.postPaste();
    EXPECT_TRUE(probeSays(session, QStringLiteral("keys:Ctrl+V")));
    focused = {QStringLiteral("foot")};
    synth.postPaste();
    EXPECT_TRUE(probeSays(session, QStringLiteral("keys:Ctrl+Shift+V")))
        << session.logOf(QStringLiteral("probe")).toStdString();
}

TEST(KWinFakeInputTest, KWinOffersFakeInputAndItsWindowListOnlyToProgramsWhoseDesktopFileAsks) {
    // An empty restrictedInterfaces grants nothing, so neither restricted interface is offered to
    // this process.
    KWinSession session({.portal = false, .restrictedInterfaces = {}});
    ASSERT_EQ(session.error(), QString());
    KWinFakeInputKeySynth synth([] { return QStringList(); }, session.waylandDisplay().toLocal8Bit().constData());
    EXPECT_FALSE(synth.isAvailable());
    synth.postPaste(); // nothing, and no crash

    const auto connection = wayland::Connection::open(session.waylandDisplay().toLocal8Bit());
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->offers("org_kde_plasma_window_management"));
    // create gives nullptr when the window-management interface is not on offer.
    EXPECT_EQ(PlasmaWindows::create(connection), nullptr);
}

} // namespace
} // namespace tandemo::kwin
