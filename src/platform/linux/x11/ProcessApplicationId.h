#pragma once

#include <QString>

namespace tandemo::x11 {

// The application id of a running process, through the one mapping table
// (platform/linux/ApplicationIds.h): from the file name of its executable
// (/proc/<pid>/exe, else the first word of its command line) and, for a
// Flatpak sandbox, the application name in its /.flatpak-info. Empty for an
// application the table does not know, or a process that cannot be read.
QString applicationIdOfProcess(qint64 pid);

} // namespace tandemo::x11
