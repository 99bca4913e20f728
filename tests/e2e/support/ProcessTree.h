#pragma once

#include <QStringList>

#include <sys/types.h>
#include <vector>

namespace tandemo::testing {

// Every process below `pid`, children before their own children.
std::vector<pid_t> descendantsOf(pid_t pid);
// The program a process runs (/proc/<pid>/exe), empty when unreadable.
QString executableOf(pid_t pid);
// What a process does: a web engine child's --type=… (zygote, renderer,
// gpu-process…), else its command's name; empty when it is gone.
QString roleOf(pid_t pid);
// The files a process has mapped into its memory (/proc/<pid>/maps): the
// libraries it loaded among them.
QStringList mappedFiles(pid_t pid);

} // namespace tandemo::testing
