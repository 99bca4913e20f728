#include "platform/linux/xdg/DesktopWorkspace.h"

#include <gtest/gtest.h>

namespace tandemo::xdg {
namespace {

TEST(SettingsCommandTest, OpensTheDesktopsOwnPageWhereOneMatches) {
    const QString privacy = QStringLiteral("com.apple.preference.security");
    const QString keyboard = QStringLiteral("com.apple.Keyboard-Settings.extension");
    struct Case {
        QString pane;
        QString anchor;
        QString desktop;
        std::optional<QStringList> expected;
    };
    const auto command = [](const char* program, const char* page) {
        return std::optional<QStringList>(QStringList{QString::fromLatin1(program), QString::fromLatin1(page)});
    };
    const Case cases[] = {
        {privacy, QStringLiteral("Privacy_Microphone"), QStringLiteral("GNOME"), command("gnome-control-center", "sound")},
        {privacy, QStringLiteral("Privacy_Calendars"), QStringLiteral("ubuntu:GNOME"),
         command("gnome-control-center", "online-accounts")},
        {keyboard, QString(), QStringLiteral("GNOME"), command("gnome-control-center", "keyboard")},
        {privacy, QStringLiteral("Privacy_Microphone"), QStringLiteral("KDE"), command("systemsettings", "kcm_pulseaudio")},
        {keyboard, QString(), QStringLiteral("KDE"), command("systemsettings", "kcm_keyboard")},
        // Nothing to grant on X11, so no page.
        {privacy, QStringLiteral("Privacy_Accessibility"), QStringLiteral("GNOME"), std::nullopt},
        {privacy, QStringLiteral("Privacy_ScreenCapture"), QStringLiteral("KDE"), std::nullopt},
        // Desktops without a known settings application.
        {privacy, QStringLiteral("Privacy_Microphone"), QStringLiteral("XFCE"), std::nullopt},
        {privacy, QStringLiteral("Privacy_Microphone"), QString(), std::nullopt},
        {QStringLiteral("com.example.unknown"), QString(), QStringLiteral("GNOME"), std::nullopt},
    };
    const auto everythingInstalled = [](const QString&) { return true; };
    for (const Case& c : cases)
        EXPECT_EQ(settingsCommand(c.pane, c.anchor, c.desktop, everythingInstalled), c.expected)
            << c.pane.toStdString() << " " << c.anchor.toStdString() << " on " << c.desktop.toStdString();

    EXPECT_EQ(settingsCommand(keyboard, QString(), QStringLiteral("GNOME"), [](const QString&) { return false; }),
              std::nullopt)
        << "a settings application that is not installed opens nothing";
}

} // namespace
} // namespace tandemo::xdg
