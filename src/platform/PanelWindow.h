#pragma once

#include "platform/Clock.h"

#include <QPoint>
#include <QSize>

#include <functional>

namespace tandemo {

// A small floating panel that never takes the keyboard focus: borderless,
// transparent, without a shadow of its own, above normal and floating windows,
// shown on every desktop and over full-screen windows, skipped by window
// cycling, and kept (hidden, not destroyed) when ordered out. Geometry in the
// coordinates of Screens. All operations run on the main thread.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;

    // The fixed size of the panel.
    virtual QSize size() const = 0;
    // Where its top-left corner is.
    virtual void setOrigin(QPoint origin) = 0;
    virtual QPoint origin() const = 0;

    // Whether it is ordered in (on screen, even while fully transparent).
    virtual bool isVisible() const = 0;
    // Shows it above other windows without activating this application.
    virtual void orderFront() = 0;
    // Takes it off the screen.
    virtual void orderOut() = 0;

    // The panel's opacity, 0 to 1. While an animation runs this is the value
    // the animation is heading to, not the value on screen.
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    // Animates the opacity to `alpha` over `duration`, replacing a running
    // animation. `completion` runs on the main thread when this animation has
    // ended, also when a later one replaced it.
    virtual void animateAlpha(double alpha, Duration duration, std::function<void()> completion = {}) = 0;

    // Whether clicks pass through the panel to the windows below.
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual bool ignoresMouseEvents() const = 0;
};

} // namespace tandemo
