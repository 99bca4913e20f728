#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace tandemo::gnome {

class ShellExtension;

// Keeps the keyboard focus from staying with this application's floating
// panels where they are ordinary windows (GNOME has no window rules to say
// so): Tandemo's GNOME Shell extension gives it back to the window that had
// it whenever one of this process's windows titled `titles` takes it. Told
// again when the extension comes back.
class GnomeShellPanelFocus final : public QObject {
    Q_OBJECT
public:
    GnomeShellPanelFocus(std::shared_ptr<ShellExtension> extension, QStringList titles, QObject* parent = nullptr);

private:
    void tell();

    std::shared_ptr<ShellExtension> m_extension;
    QStringList m_titles;
};

} // namespace tandemo::gnome
