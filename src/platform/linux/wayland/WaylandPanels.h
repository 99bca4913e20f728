#pragma once

#include "platform/qt/PanelSurface.h"

#include <QString>

#include <memory>

class QQuickWindow;

namespace tandemo::wayland {

// The floating panels of a Wayland session, where a window cannot choose its
// place, stay above the others or keep out of the focus by itself.
//
// Where the compositor offers the layer shell (wlroots compositors such as
// sway, KWin, Hyprland), a panel is a layer surface on the overlay layer:
// above every window, on the output the compositor chooses (the focused
// one), anchored to the nearer of its top and bottom edges at the distance
// the application placed it from that edge of the screen's visible part
// (the compositor keeps it clear of bars and docks), centred when it was
// placed centred; it never takes the keyboard and stays out of window lists.
// Qt keeps drawing the window; the role is given to the surface Qt creates
// each time the window is shown, before Qt draws into it.
//
// Elsewhere (GNOME) the panel stays an ordinary frameless window, placed by
// the desktop; the log says so once.
//
// Either way only the panel's clickable part takes clicks, and only while it
// is asked to: the item named `clickableItem` in the window's scene (the
// pill's capsule, the island); the rest of the window lets clicks through.
//
// Nothing outside a Wayland session: the window places itself.
std::unique_ptr<PanelSurface> panelSurface(QQuickWindow& window, const QString& clickableItem);

} // namespace tandemo::wayland
