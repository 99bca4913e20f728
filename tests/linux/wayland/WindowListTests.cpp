// Other applications' windows in a Wayland session, as a wlroots compositor
// lists them (headless sway): the session's backends read their titles from
// the compositor's foreign-toplevel list, and the call detector names a
// browser call by them, as windows open, change their titles and close.
#include "core/discovery/MeetingDetector.h"
#include "fakes/FakePreferences.h"
#include "fakes/TestSupport.h"
#include "fixtures/SwaySession.h"
#include "platform/Accessibility.h"
#include "platform/linux/session/PlatformLoader.h"

#include <QGuiApplication>
#include <QRasterWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tandemo {
namespace {

using testing::SwaySession;

// Started before main(), so the test's Qt application shows its windows there.
SwaySession sway;
const bool clientOfSway = [] {
    qputenv("WAYLAND_DISPLAY", sway.display());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("DISPLAY");
    return true;
}();

// A window of another application: Qt gives the compositor the desktop file
// name as the window's application id when the window is first shown.
std::unique_ptr<QRasterWindow> openWindow(const QString& applicationId, const QString& title) {
    QGuiApplication::setDesktopFileName(applicationId);
    auto window = std::make_unique<QRasterWindow>();
    window->setTitle(title);
    window->show();
    return window;
}

TEST(WaylandWindowList, TheCallDetectorNamesABrowserCallByTheTitleTheCompositorLists) {
    ASSERT_TRUE(sway.isRunning()) << sway.error().toStdString();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    fakes::FakePreferences preferences;
    session::PlatformLoader loader(session::probeSession(false), {}, [] { return keys::DictationKey{}; }, preferences,
                                   QStringLiteral("grant"));
    ASSERT_EQ(loader.choice(session::Capability::windows).backend, QStringLiteral("foreign-toplevel"))
        << loader.report().join(u'\n').toStdString();
    const Accessibility& accessibility = loader.accessibility();

    const QString chromiumId = QStringLiteral("org.chromium.Chromium");
    const QString firefoxId = QStringLiteral("org.mozilla.firefox");
    // Chromium records from the microphone; a call's title in Firefox is not its.
    const std::vector<AudioProcess> processes{{.pid = 4242, .bundleID = chromiumId, .isRunningInput = true}};
    const auto detected = [&] {
        return MeetingDetector::classify(
            processes, 0, [&](const QString& id) { return accessibility.windowTitles(id); },
            [](std::int32_t) -> std::optional<QString> { return std::nullopt; }, std::nullopt);
    };

    auto chromium = openWindow(QStringLiteral("chromium"), QStringLiteral("New Tab - Chromium"));
    auto firefox = openWindow(QStringLiteral("firefox-esr"), QStringLiteral("Meet - xyz-abcd-efg — Mozilla Firefox"));
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return accessibility.windowTitles(chromiumId) == QStringList{QStringLiteral("New Tab - Chromium")} &&
               !accessibility.windowTitles(firefoxId).isEmpty();
    })) << accessibility.windowTitles(chromiumId).join(u'|').toStdString();
    EXPECT_EQ(accessibility.windowTitles(firefoxId),
              QStringList{QStringLiteral("Meet - xyz-abcd-efg — Mozilla Firefox")});
    EXPECT_FALSE(detected());

    // The user joins a call in Chromium: its window's title changes.
    chromium->setTitle(QStringLiteral("Meet - abc-defg-hij — Chromium"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return detected().has_value(); }))
        << accessibility.windowTitles(chromiumId).join(u'|').toStdString();
    EXPECT_EQ(detected()->service, MeetingService::meet);
    EXPECT_EQ(detected()->bundleID, chromiumId);

    // Closing the window ends what its title said.
    chromium.reset();
    ASSERT_TRUE(testing::processEventsUntil([&] { return accessibility.windowTitles(chromiumId).isEmpty(); }));
    EXPECT_FALSE(detected());
    EXPECT_EQ(accessibility.windowTitles(firefoxId).size(), 1);
}

} // namespace
} // namespace tandemo
