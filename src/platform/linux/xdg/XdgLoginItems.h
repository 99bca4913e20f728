#pragma once

#include "platform/LoginItems.h"

namespace tandemo::xdg {

// Launch at login through the freedesktop autostart convention: the file
// "<application id>.desktop" in $XDG_CONFIG_HOME/autostart, which the desktop
// runs when the user logs in. Registering writes it (atomically) with Exec= the
// application's own executable; unregistering removes it. A file the user
// switched off in the desktop's startup settings (Hidden=true, or
// X-GNOME-Autostart-enabled=false) counts as not registered.
class XdgLoginItems final : public LoginItems {
public:
    // `autostartFolder` is normally autostartFolderOfUser(); `applicationName`
    // is what the desktop's startup settings show.
    XdgLoginItems(QString autostartFolder, QString applicationId, QString executable, QString applicationName);

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart).
    static QString autostartFolderOfUser();

    // The file this application's registration lives in.
    QString entryPath() const;

    Status status() const override;
    std::optional<QString> registerApplication() override;
    std::optional<QString> unregisterApplication() override;

private:
    QString m_folder;
    QString m_applicationId;
    QString m_executable;
    QString m_applicationName;
};

} // namespace tandemo::xdg
