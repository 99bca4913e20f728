#pragma once

#include "platform/Screens.h"

namespace tandemo::fakes {

// Scripted screens and pointer; by default one 1440 × 900 screen with a 25-point
// top bar and a 50-point bottom panel.
struct FakeScreens final : Screens {
    std::vector<Screen> list{{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 825)}};
    std::optional<Screen> main = list.front();
    QPoint pointer{700, 400};

    std::vector<Screen> screens() const override { return list; }
    std::optional<Screen> mainScreen() const override { return main; }
    QPoint pointerLocation() const override { return pointer; }
};

} // namespace tandemo::fakes
