#pragma once

#include <QString>

#include <vector>

namespace tandemo {

// What a menu item does. Delegate commands are the application's own; the
// others go to whatever window or field has the focus.
enum class MenuCommand {
    // application
    about, checkForUpdates, showSetup, hide, hideOthers, showAll, quit,
    // editing, for the web view and text fields
    undo, redo, cut, copy, paste, selectAll,
    // view and window
    reloadWebApp, toggleFullScreen, minimize, close, showMainWindow,
};

// A key equivalent in the platform's terms: `command` is the primary shortcut
// modifier (Ctrl on Linux), `control` the secondary one.
struct KeyEquivalent {
    QChar key;
    bool command = false;
    bool option = false;
    bool control = false;
    bool shift = false;

    bool isEmpty() const { return key.isNull(); }
    bool operator==(const KeyEquivalent&) const = default;
};

struct MenuItem {
    QString title; // empty for a separator
    MenuCommand command = MenuCommand::about;
    KeyEquivalent key;
    bool targetsDelegate = false;

    bool isSeparator() const { return title.isEmpty(); }
    bool operator==(const MenuItem&) const = default;
};

struct Menu {
    QString title; // empty for the application menu
    std::vector<MenuItem> items;
    bool isWindowsMenu = false;
};

namespace MainMenu {
// The menu bar: application, Edit, View and Window menus.
std::vector<Menu> build();
// Whether `command` can be chosen now: "Check for Updates…" only while the
// update mechanism can check; hiding other applications and showing them
// all have no meaning on a Linux desktop.
bool isAvailable(MenuCommand command, bool canCheckForUpdates);
} // namespace MainMenu

} // namespace tandemo
