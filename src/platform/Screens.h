#pragma once

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

namespace tandemo {

// One display. Geometry is in desktop coordinates with the origin at the top
// left of the primary screen and y growing downwards.
struct Screen {
    QRect frame;
    // The part not covered by panels, docks and menu bars.
    QRect visibleFrame;

    bool operator==(const Screen&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;

    // Every screen, in the platform's order; empty without any display.
    virtual std::vector<Screen> screens() const = 0;
    // The screen with the keyboard focus (the primary screen when unknown);
    // nothing without any display.
    virtual std::optional<Screen> mainScreen() const = 0;
    // Where the mouse pointer is now.
    virtual QPoint pointerLocation() const = 0;
};

} // namespace tandemo
