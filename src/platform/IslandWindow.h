#pragma once

#include "platform/PanelWindow.h"

#include <QSize>

namespace tandemo {

// A floating panel whose size follows its content: the meeting island grows
// and shrinks with what it shows. Everything else as PanelWindow.
class IslandWindow : public PanelWindow {
public:
    // Gives the panel a new size, keeping its origin; size() reports it at once.
    virtual void setSize(QSize size) = 0;
};

} // namespace tandemo
