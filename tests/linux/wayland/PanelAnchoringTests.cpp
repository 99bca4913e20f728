// How a panel placed in screen coordinates is said to a compositor that
// places it: the edges it hangs from and its distance from them.
#include "platform/linux/wayland/PanelAnchoring.h"

#include <gtest/gtest.h>

namespace tandemo::wayland {
namespace {

Anchoring bottom(int margin) {
    Anchoring anchoring;
    anchoring.bottom = true;
    anchoring.margins.setBottom(margin);
    return anchoring;
}

Anchoring top(int margin) {
    Anchoring anchoring;
    anchoring.top = true;
    anchoring.margins.setTop(margin);
    return anchoring;
}

TEST(PanelAnchoring, KeepsThePanelWhereItWasPlacedOnItsScreen) {
    struct Case {
        const char* name;
        QRect area;
        QRect panel;
        Anchoring expected;
    };
    Anchoring topLeft = top(40);
    topLeft.left = true;
    topLeft.margins.setLeft(10);
    Anchoring bottomRight = bottom(20);
    bottomRight.right = true;
    bottomRight.margins.setRight(30);
    const Case cases[] = {
        // The pill: centred, its bottom 28 above the visible bottom.
        {"pill", QRect(0, 0, 1280, 800), QRect(470, 708, 340, 64), bottom(28)},
        {"pill on a screen to the right, below a top bar", QRect(1280, 30, 1024, 738), QRect(1622, 676, 340, 64),
         bottom(28)},
        // The island: centred, hanging above the top by its shadow's room.
        {"island", QRect(0, 0, 1280, 800), QRect(471, -12, 338, 127), top(-12)},
        {"an odd width centres to a pixel", QRect(0, 0, 1280, 800), QRect(470, 100, 341, 64), top(100)},
        {"off centre: the nearer side", QRect(0, 0, 1280, 800), QRect(10, 40, 100, 50), topLeft},
        {"the other corner", QRect(0, 0, 1280, 800), QRect(1150, 730, 100, 50), bottomRight},
        {"exactly halfway down hangs from the top", QRect(0, 0, 1280, 800), QRect(590, 375, 100, 50), top(375)},
    };
    for (const Case& c : cases) EXPECT_EQ(anchoringWithin(c.area, c.panel), c.expected) << c.name;
}

TEST(PanelAnchoring, FindsTheScreenAPanelIsOn) {
    const std::vector<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
    EXPECT_EQ(areaOf(QRect(1622, 676, 340, 64), screens), screens[1]);
    // Its centre off every screen: the one it overlaps most.
    EXPECT_EQ(areaOf(QRect(1200, -50, 300, 80), screens), screens[1]);
    // On none: the first.
    EXPECT_EQ(areaOf(QRect(5000, 5000, 10, 10), screens), screens[0]);
    EXPECT_EQ(areaOf(QRect(0, 0, 10, 10), {}), std::nullopt);
}

} // namespace
} // namespace tandemo::wayland
