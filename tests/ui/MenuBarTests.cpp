// The main window's menu bar as drawn from the menu description: items follow
// their availability each time their menu opens.
#include "core/shell/MainMenu.h"
#include "fakes/TestSupport.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>

namespace tandemo {
namespace {

// Finds a menu entry by its exact text, one level down: the items of each top-level menu, not
// their submenus. It returns the first match, or nullptr when there is none.
QAction* action(QMenuBar& bar, const QString& title) {
    for (QAction* menu : bar.actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == title) return item;
    return nullptr;
}

TEST(MenuBar, CheckForUpdatesFollowsTheFlagEveryTimeTheMenuOpens) {
    bool canCheck = false;
    int checks = 0;
    // The availability callback reads canCheck at the moment it is called, so changing the flag
    // between openings changes the item's state.
    const std::unique_ptr<QMenuBar> bar(renderMenuBar(
        MainMenu::build(),
        [&](MenuCommand command) {
            if (command == MenuCommand::checkForUpdates) ++checks;
        },
        [&](MenuCommand command) { return MainMenu::isAvailable(command, canCheck); }, nullptr));
    QAction* updates = action(*bar, QStringLiteral("Check for Updates…"));
    ASSERT_NE(updates, nullptr);
    // The first top-level menu is the application menu, which holds the update item.
    QMenu* application = bar->actions().front()->menu();

    // False, true, false shows the item turning on and then back off.
    for (const bool flag : {false, true, false}) {
        SCOPED_TRACE(flag);
        canCheck = flag;
        application->popup(QPoint(0, 0));
        EXPECT_EQ(updates->isEnabled(), flag);
        application->hide();
    }
    EXPECT_FALSE(action(*bar, QStringLiteral("Hide Others"))->isEnabled());
    EXPECT_TRUE(action(*bar, QStringLiteral("Quit Tandemo"))->isEnabled());

    canCheck = true;
    application->popup(QPoint(0, 0));
    // Triggering goes through the command callback, which counts only checkForUpdates.
    updates->trigger();
    EXPECT_EQ(checks, 1);
    application->hide();
}

} // namespace
} // namespace tandemo
