#pragma once

#include "platform/Workspace.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tandemo::xdg {

// The command that opens the desktop's own settings at the page matching a
// settings pane and anchor, or nothing when this desktop has no such page.
// `desktop` is $XDG_CURRENT_DESKTOP; `isInstalled` answers whether a program
// can be found.
//   microphone privacy → GNOME "gnome-control-center sound", KDE "systemsettings kcm_pulseaudio"
//   calendars privacy  → GNOME "gnome-control-center online-accounts", KDE "systemsettings kcm_kaccounts"
//   keyboard pane      → GNOME "gnome-control-center keyboard", KDE "systemsettings kcm_keyboard"
// Accessibility and screen recording need no grant on an X11 desktop, so they
// have no page.
std::optional<QStringList> settingsCommand(const QString& pane, const QString& anchor, const QString& desktop,
                                           const std::function<bool(const QString&)>& isInstalled);

// The part of the workspace that is the same in every Linux desktop session,
// through freedesktop conventions:
// - URLs open with QDesktopServices (the user's default handlers);
// - a file is revealed through org.freedesktop.FileManager1.ShowItems on the
//   session bus, or, without a file manager serving it, by opening its folder;
// - settings pages as settingsCommand() says, started detached;
// - reduce motion: the GNOME setting org.gnome.desktop.interface
//   enable-animations (false means reduce), read through GSettings where its
//   schema is installed, else through the settings portal; false when unknown.
// Which application is in front and which run is the session's own business.
class DesktopWorkspace : public Workspace {
public:
    bool openURL(const QUrl& url) override;
    void revealFile(const QString& path) override;
    void openSettings(const QString& pane, const QString& anchor) override;
    bool reduceMotion() const override;
};

} // namespace tandemo::xdg
