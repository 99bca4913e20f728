/*
 * Hands the panel titles to the shell extension once at construction and again on each reappeared
 * signal, so a returning extension learns them again.
 */
#include "GnomeShellPanelFocus.h"

#include "ShellExtension.h"
#include "ShellInterface.h"

namespace tandemo::gnome {

GnomeShellPanelFocus::GnomeShellPanelFocus(std::shared_ptr<ShellExtension> extension, QStringList titles,
                                           QObject* parent)
    : QObject(parent), m_extension(std::move(extension)), m_titles(std::move(titles)) {
    connect(m_extension.get(), &ShellExtension::reappeared, this, &GnomeShellPanelFocus::tell);
    tell();
}

void GnomeShellPanelFocus::tell() {
    // Skipped while the extension is away; the next reappeared brings the next call.
    if (m_extension->available()) m_extension->interface().KeepPanelsUnfocused(m_titles);
}

} // namespace tandemo::gnome
