#pragma once

#include "core/shell/AppDelegate.h"

#include <QStringList>

#include <optional>

namespace tandemo {

// What the command line asks of this launch of the application:
//   tandemo --version             prints "Tandemo 1.4.2 (57)" and exits, without a display
//   tandemo --reopen=main,setup   a relaunch: reopens just these windows ("--reopen=" none)
// Anything else is left to Qt.
struct CommandLine {
    bool printVersion = false;
    std::optional<AppDelegate::OpenWindows> reopen;

    // `arguments` excludes the program name.
    static CommandLine parse(const QStringList& arguments);
    // The arguments of a relaunch that reopens `windows`.
    static QStringList relaunchArguments(const AppDelegate::OpenWindows& windows);
};

} // namespace tandemo
