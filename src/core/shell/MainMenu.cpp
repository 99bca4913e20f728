/*
 * Describes the menu bar as plain values: build returns four menus, each with its items and their
 * commands and key equivalents, and isAvailable says whether a command can be chosen. The values
 * compare with ==, since MenuItem and KeyEquivalent default their comparison.
 */
#include "MainMenu.h"

namespace tandemo {

namespace {

// By default an item has no key equivalent and goes to the focused window or field, not to the
// delegate.
MenuItem item(const char* title, MenuCommand command, KeyEquivalent key = {}, bool targetsDelegate = false) {
    return MenuItem{QString::fromUtf8(title), command, key, targetsDelegate};
}
// A separator is a default item, whose empty title is what isSeparator checks.
MenuItem separator() { return MenuItem{}; }
// A key equivalent with only the primary modifier set.
KeyEquivalent cmd(char key) { return KeyEquivalent{QChar::fromLatin1(key), true}; }

} // namespace

std::vector<Menu> MainMenu::build() {
    // Passed as the fourth argument of item(), it marks the delegate's own commands: Check for
    // Updates, Set Up, Reload and the Tandemo window item.
    constexpr bool delegate = true;
    // Besides cmd(): Hide Others is command+option+H, Redo command+shift+Z and Enter Full Screen
    // command+control+F, following the field order command, option, control, shift; the trailing
    // true marks the Window menu as isWindowsMenu.
    return {
        Menu{{},
             {
                 item("About Tandemo", MenuCommand::about),
                 item("Check for Updates…", MenuCommand::checkForUpdates, {}, delegate),
                 separator(),
                 item("Set Up Tandemo…", MenuCommand::showSetup, cmd(','), delegate),
                 separator(),
                 item("Hide Tandemo", MenuCommand::hide, cmd('h')),
                 item("Hide Others", MenuCommand::hideOthers, KeyEquivalent{QChar('h'), true, true}),
                 item("Show All", MenuCommand::showAll),
                 separator(),
                 item("Quit Tandemo", MenuCommand::quit, cmd('q')),
             }},
        Menu{QStringLiteral("Edit"),
             {
                 item("Undo", MenuCommand::undo, cmd('z')),
                 item("Redo", MenuCommand::redo, KeyEquivalent{QChar('z'), true, false, false, true}),
                 separator(),
                 item("Cut", MenuCommand::cut, cmd('x')),
                 item("Copy", MenuCommand::copy, cmd('c')),
                 item("Paste", MenuCommand::paste, cmd('v')),
                 item("Select All", MenuCommand::selectAll, cmd('a')),
             }},
        Menu{QStringLiteral("View"),
             {
                 item("Reload", MenuCommand::reloadWebApp, cmd('r'), delegate),
                 separator(),
                 item("Enter Full Screen", MenuCommand::toggleFullScreen, KeyEquivalent{QChar('f'), true, false, true}),
             }},
        Menu{QStringLiteral("Window"),
             {
                 item("Minimize", MenuCommand::minimize, cmd('m')),
                 item("Close", MenuCommand::close, cmd('w')),
                 separator(),
                 item("Tandemo", MenuCommand::showMainWindow, cmd('0'), delegate),
             },
             true},
    };
}

bool MainMenu::isAvailable(MenuCommand command, bool canCheckForUpdates) {
    // Any command not listed here can be chosen; hideOthers and showAll never can.
    switch (command) {
    case MenuCommand::checkForUpdates: return canCheckForUpdates;
    case MenuCommand::hideOthers:
    case MenuCommand::showAll: return false;
    default: return true;
    }
}

} // namespace tandemo
