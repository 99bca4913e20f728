/*
 * Checks the main menu model from MainMenu::build and the availability rule in
 * MainMenu::isAvailable, with no application running. The first test flattens every menu into
 * (menu title, item) pairs and compares them in order against a table of title, command, key
 * equivalent and whether the item targets the delegate. The second test checks which commands
 * depend on whether updates can be checked.
 */
#include "core/shell/MainMenu.h"

#include <gtest/gtest.h>

using namespace tandemo;

namespace {

TEST(MainMenu, EveryItemInOrder) {
    // One expected item. Rows with an empty menu name must come from a menu whose title is empty.
    struct Row {
        const char* menu;
        const char* title; // "-" for a separator
        MenuCommand command;
        KeyEquivalent key;
        bool delegate;
    };
    // A default KeyEquivalent means no shortcut. cmd(k) builds the character with only the first
    // flag set; rows that need further flags spell out the KeyEquivalent in full.
    const KeyEquivalent none{};
    auto cmd = [](char k) { return KeyEquivalent{QChar(k), true}; };
    const Row rows[] = {
        {"", "About Tandemo", MenuCommand::about, none, false},
        {"", "Check for Updates…", MenuCommand::checkForUpdates, none, true},
        {"", "-", {}, none, false},
        {"", "Set Up Tandemo…", MenuCommand::showSetup, cmd(','), true},
        {"", "-", {}, none, false},
        {"", "Hide Tandemo", MenuCommand::hide, cmd('h'), false},
        {"", "Hide Others", MenuCommand::hideOthers, KeyEquivalent{QChar('h'), true, true}, false},
        {"", "Show All", MenuCommand::showAll, none, false},
        {"", "-", {}, none, false},
        {"", "Quit Tandemo", MenuCommand::quit, cmd('q'), false},
        {"Edit", "Undo", MenuCommand::undo, cmd('z'), false},
        {"Edit", "Redo", MenuCommand::redo, KeyEquivalent{QChar('z'), true, false, false, true}, false},
        {"Edit", "-", {}, none, false},
        {"Edit", "Cut", MenuCommand::cut, cmd('x'), false},
        {"Edit", "Copy", MenuCommand::copy, cmd('c'), false},
        {"Edit", "Paste", MenuCommand::paste, cmd('v'), false},
        {"Edit", "Select All", MenuCommand::selectAll, cmd('a'), false},
        {"View", "Reload", MenuCommand::reloadWebApp, cmd('r'), true},
        {"View", "-", {}, none, false},
        {"View", "Enter Full Screen", MenuCommand::toggleFullScreen, KeyEquivalent{QChar('f'), true, false, true}, false},
        {"Window", "Minimize", MenuCommand::minimize, cmd('m'), false},
        {"Window", "Close", MenuCommand::close, cmd('w'), false},
        {"Window", "-", {}, none, false},
        {"Window", "Tandemo", MenuCommand::showMainWindow, cmd('0'), true},
    };
    // Flattening keeps menu order, then item order. A missing or extra item therefore makes the
    // size assertion fail before the per-row comparisons run.
    std::vector<std::pair<QString, MenuItem>> flat;
    for (const Menu& menu : MainMenu::build())
        for (const MenuItem& item : menu.items) flat.emplace_back(menu.title, item);
    // Must be an ASSERT, not an EXPECT, so that rows[i] is never read past the end of the table.
    ASSERT_EQ(flat.size(), std::size(rows));
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const Row& row = rows[i];
        const auto& [menu, item] = flat[i];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(menu, QString::fromUtf8(row.menu));
        // Separators are checked only for their position and menu; the command and key in their
        // rows are placeholders.
        if (QString::fromUtf8(row.title) == u"-") {
            EXPECT_TRUE(item.isSeparator());
            continue;
        }
        EXPECT_EQ(item.title, QString::fromUtf8(row.title));
        EXPECT_EQ(item.command, row.command);
        EXPECT_EQ(item.key, row.key);
        EXPECT_EQ(item.targetsDelegate, row.delegate);
    }
    // The last menu of a fresh build must be the one flagged as the windows menu.
    EXPECT_TRUE(MainMenu::build().back().isWindowsMenu);
}

TEST(MainMenu, CheckForUpdatesFollowsTheUpdateMechanismAndHidingOthersHasNoMeaningHere) {
    // For both values of canCheck, only checkForUpdates follows the flag. hideOthers and showAll
    // are never available, and the listed commands are available either way.
    for (const bool canCheck : {false, true}) {
        SCOPED_TRACE(canCheck);
        EXPECT_EQ(MainMenu::isAvailable(MenuCommand::checkForUpdates, canCheck), canCheck);
        EXPECT_FALSE(MainMenu::isAvailable(MenuCommand::hideOthers, canCheck));
        EXPECT_FALSE(MainMenu::isAvailable(MenuCommand::showAll, canCheck));
        for (const MenuCommand always : {MenuCommand::about, MenuCommand::quit, MenuCommand::showSetup,
                                         MenuCommand::reloadWebApp, MenuCommand::showMainWindow})
            EXPECT_TRUE(MainMenu::isAvailable(always, canCheck));
    }
}

} // namespace
