#pragma once

#include <QPoint>

namespace tandemo {

// How the Qt window of a floating panel gets onto the screen where it cannot
// do that alone: in a Wayland session the compositor decides where windows go,
// which stay above the others and which part of a window takes clicks. The
// panel's window hands these calls to it instead of moving, showing and hiding
// itself. The window's size is read from the window. Main thread only.
class PanelSurface {
public:
    virtual ~PanelSurface() = default;

    // The panel's top-left corner should be at `origin` (the coordinates of
    // QScreen geometry), now or when it is next shown.
    virtual void place(QPoint origin) = 0;
    // Puts the window on the screen, above other windows, without the focus.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Whether the panel's clickable part takes clicks; the rest of the window
    // never does.
    virtual void setTakesClicks(bool takes) = 0;
};

} // namespace tandemo
