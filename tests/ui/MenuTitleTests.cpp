// The tray menu and the menu bar show the titles core gives them literally: an
// "&" is a character, not Qt's mark of a keyboard mnemonic.
#include "core/shell/MainMenu.h"
#include "core/shell/StatusMenu.h"
#include "ui/MenuBar.h"
#include "ui/TrayView.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>

namespace tandemo {
namespace {

// What a screen reader reads, and the text Qt draws: each action's text with
// its mnemonic marks taken out.
QStringList shownTitles(QWidget& menu) {
    QStringList titles;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&menu);
    for (int i = 0; accessible && i < accessible->childCount(); ++i)
        titles << accessible->child(i)->text(QAccessible::Name);
    return titles;
}

StatusMenuItem statusItem(const QString& title) {
    StatusMenuItem item;
    item.title = title;
    return item;
}

TEST(MenuTitles, AmpersandsFromCoreShowAsThemselves) {
    TrayView tray;
    StatusMenuItem submenu = statusItem(QStringLiteral("Meetings & Calls"));
    submenu.submenu = {statusItem(QStringLiteral("Zoom & Meet")), statusItem(QStringLiteral("Plain"))};
    StatusMenuItem stop = statusItem(QStringLiteral("Stop & Transcribe “Q&A” (3 min)"));
    stop.clock = QStringLiteral("3:07");
    stop.action = StatusMenuAction{StatusAction::StopMeeting{}};
    tray.menuProvider = [&] { return std::vector<StatusMenuItem>{stop, submenu}; };
    tray.rebuildMenu();
    ASSERT_NE(tray.menu(), nullptr);
    EXPECT_EQ(shownTitles(*tray.menu()), (QStringList{QStringLiteral("Stop & Transcribe “Q&A” (3 min)\t3:07"),
                                                      QStringLiteral("Meetings & Calls")}));
    QMenu* drawnSubmenu = tray.menu()->actions().at(1)->menu();
    ASSERT_NE(drawnSubmenu, nullptr);
    EXPECT_EQ(shownTitles(*drawnSubmenu), (QStringList{QStringLiteral("Zoom & Meet"), QStringLiteral("Plain")}));

    Menu edit;
    edit.title = QStringLiteral("Edit & View");
    MenuItem cut;
    cut.title = QStringLiteral("Cut & Keep");
    cut.command = MenuCommand::cut;
    edit.items = {cut};
    const std::unique_ptr<QMenuBar> bar(renderMenuBar(
        {edit}, [](MenuCommand) {}, [](MenuCommand) { return true; }, nullptr));
    EXPECT_EQ(shownTitles(*bar), QStringList{QStringLiteral("Edit & View")});
    QMenu* drawnEdit = bar->actions().value(0)->menu();
    ASSERT_NE(drawnEdit, nullptr);
    EXPECT_EQ(shownTitles(*drawnEdit), QStringList{QStringLiteral("Cut & Keep")});
}

} // namespace
} // namespace tandemo
