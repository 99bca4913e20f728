#pragma once

#include <QStringList>
#include <QTextStream>

namespace tandemo {

class Preferences;

// The command-line editor of the preferences domain:
//   tandemo-defaults read [KEY]
//   tandemo-defaults write KEY -bool true|false | -int N | -float X | -string TEXT
//   tandemo-defaults delete KEY
// `arguments` excludes the program name. Returns the process exit status: 0 on
// success, 1 when a key is absent, 2 for a malformed command.
int runDefaultsTool(const QStringList& arguments, Preferences& preferences, QTextStream& out, QTextStream& err);

} // namespace tandemo
