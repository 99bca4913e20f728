/*
 * Converts between the launch arguments and the windows a relaunch should reopen.
 * relaunchArguments writes a single --reopen= argument naming the open windows, and parse reads it
 * back, together with --version, into a CommandLine.
 */
#include "CommandLine.h"

namespace tandemo {

namespace {

const QString reopenOption = QStringLiteral("--reopen=");
const QString mainWindow = QStringLiteral("main");
const QString setup = QStringLiteral("setup");

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine commandLine;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--version")) {
            commandLine.printVersion = true;
        } else if (argument.startsWith(reopenOption)) {
            // SkipEmptyParts makes "--reopen=" produce an empty list, so both windows come out
            // false. Unknown names are ignored, and a later --reopen= replaces an earlier one.
            const QStringList windows = argument.mid(reopenOption.size()).split(u',', Qt::SkipEmptyParts);
            commandLine.reopen = AppDelegate::OpenWindows{windows.contains(mainWindow), windows.contains(setup)};
        }
    }
    return commandLine;
}

QStringList CommandLine::relaunchArguments(const AppDelegate::OpenWindows& windows) {
    QStringList open;
    if (windows.mainWindow) open << mainWindow;
    if (windows.setup) open << setup;
    // Example: only the main window shown gives "--reopen=main"; neither window gives "--reopen=".
    return {reopenOption + open.join(u',')};
}

} // namespace tandemo
