/*
 * Reads the Linux /proc file system to describe the processes a test started: their tree of
 * descendants, the executable each runs, a role taken from its command line, and the files it has
 * mapped. Each function reads the files afresh on every call and keeps no state between calls.
 */
#include "ProcessTree.h"

#include "fakes/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace tandemo::testing {

namespace {

QString procPath(pid_t pid, const QString& rest) { return QStringLiteral("/proc/%1/%2").arg(pid).arg(rest); }

// The fields of a stat line after "pid (comm)"; comm may contain spaces and parentheses itself.
QList<QByteArray> statFields(const QByteArray& stat) {
    // Splits after the last ')' because comm may hold one too. mid(end + 2) skips the ')' and its
    // space, so "42 (a b) S 7 …" gives fields "S", "7", …, where fields[1] is the parent pid.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) return {};
    return stat.mid(end + 2).split(' ');
}

} // namespace

std::vector<pid_t> descendantsOf(pid_t pid) {
    std::multimap<pid_t, pid_t> childrenByParent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isProcess = false;
        const pid_t child = entry.toInt(&isProcess);
        if (!isProcess) continue;
        const QList<QByteArray> fields = statFields(readFile(procPath(child, QStringLiteral("stat"))));
        // An entry whose stat line cannot be split, such as one for a process that just ended, is
        // left out of the tree.
        if (fields.size() > 1) childrenByParent.emplace(fields[1].toInt(), child);
    }
    std::vector<pid_t> descendants;
    std::vector<pid_t> parents{pid};
    // An index is used because parents grows while it is scanned, which would invalidate
    // iterators. Each child appended here is expanded later, breadth-first.
    for (std::size_t next = 0; next < parents.size(); ++next) {
        const auto [begin, end] = childrenByParent.equal_range(parents[next]);
        for (auto it = begin; it != end; ++it) {
            descendants.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return descendants;
}

QString executableOf(pid_t pid) { return QFileInfo(procPath(pid, QStringLiteral("exe"))).symLinkTarget(); }

QString roleOf(pid_t pid) {
    // The engine's children rewrite their command line into one space-separated string.
    QByteArray commandLine = readFile(procPath(pid, QStringLiteral("cmdline")));
    // NUL separators become spaces, so a normal argv and one rewritten into a single string split
    // the same way. mid(7) drops "--type=", so "--type=renderer" gives "renderer".
    for (const QByteArray& argument : commandLine.replace('\0', ' ').split(' '))
        if (argument.startsWith("--type=")) return QString::fromUtf8(argument.mid(7));
    // Without a --type argument, the kernel's command name is used, with its trailing newline
    // trimmed.
    return QString::fromUtf8(readFile(procPath(pid, QStringLiteral("comm")))).trimmed();
}

QStringList mappedFiles(pid_t pid) {
    // "start-end perms offset dev inode path", the path after the fifth field.
    QStringList files;
    for (const QByteArray& line : readFile(procPath(pid, QStringLiteral("maps"))).split('\n')) {
        // simplified collapses the column padding before the path.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Anonymous mappings and entries such as [heap] do not start with '/' and are skipped.
        if (fields.size() < 6 || !fields[5].startsWith('/')) continue;
        // The fields from the sixth on are joined back, so a path holding spaces stays whole.
        const QString file = QString::fromUtf8(fields.mid(5).join(' '));
        // Each file is listed once, in the order first seen.
        if (!files.contains(file)) files << file;
    }
    return files;
}

} // namespace tandemo::testing
