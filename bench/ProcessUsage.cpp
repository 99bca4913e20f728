/*
 * Reads CPU and memory figures for benchmark processes and for the machine from /proc.
 * readProcessUsage joins a process's stat line (CPU ticks turned into nanoseconds) with its status
 * lines (sizes in kB), and on request each thread's stat, status and schedstat. readMemoryUse
 * takes the smaps_rollup totals, and residentOnceKiB and memoryByFile walk smaps, the first
 * together with pagemap. readMachineUsage and loadAverages read machine-wide counters. No state is
 * kept between calls, and an empty read is taken to mean the process or thread is gone.
 */
#include "ProcessUsage.h"

#include "ProcessTree.h"
#include "fakes/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unordered_set>

#include <unistd.h>

namespace tandemo::bench {

namespace {

using testing::readFile;

// procPath(42) gives "/proc/42", and procPath(42, "task") gives "/proc/42/task".
QString procPath(pid_t pid, const QString& rest = {}) {
    return QStringLiteral("/proc/%1%2").arg(pid).arg(rest.isEmpty() ? QString() : u'/' + rest);
}

// The fields of a stat line after "pid (comm)", the first being the state
// (field 3 of proc(5)); comm may contain spaces and parentheses itself.
QList<QByteArray> statFields(const QByteArray& stat) {
    // For "7 (a) b) S 1 …" the last ')' ends comm, and skipping ") " makes the state the first
    // field, so the kernel's field n sits at index n - 3.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) return {};
    return stat.mid(end + 2).split(' ');
}

QByteArray statComm(const QByteArray& stat) {
    const qsizetype begin = stat.indexOf('(');
    const qsizetype end = stat.lastIndexOf(')');
    return begin < 0 || end < begin ? QByteArray() : stat.mid(begin + 1, end - begin - 1);
}

// "Name:   value kB" lines of a status file, by name.
qint64 statusValue(const QByteArray& status, const QByteArray& name) {
    // The colon after the name keeps "Rss" from matching "RssAnon:". "VmRSS:   1234 kB" yields
    // 1234, and a missing name yields 0.
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Multiplies before dividing to keep sub-tick precision: at 100 ticks per second, 250 ticks give
// 2,500,000,000 ns.
qint64 ticksToNanoseconds(qint64 ticks) { return ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK); }

std::map<pid_t, ThreadUsage> readThreads(pid_t pid) {
    std::map<pid_t, ThreadUsage> threads;
    const QStringList ids = QDir(procPath(pid, QStringLiteral("task"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        const QString folder = procPath(pid, QStringLiteral("task/") + id);
        const QByteArray stat = readFile(folder + QStringLiteral("/stat"));
        const QByteArray status = readFile(folder + QStringLiteral("/status"));
        if (stat.isEmpty() || status.isEmpty()) continue; // ended meanwhile
        ThreadUsage thread;
        thread.name = QString::fromUtf8(statComm(stat));
        // The first schedstat field is the thread's time on the CPU in nanoseconds. An unreadable
        // file gives 0.
        thread.runNanoseconds = readFile(folder + QStringLiteral("/schedstat")).split(' ').value(0).toLongLong();
        thread.voluntarySwitches = statusValue(status, "voluntary_ctxt_switches");
        thread.involuntarySwitches = statusValue(status, "nonvoluntary_ctxt_switches");
        threads.emplace(id.toInt(), thread);
    }
    return threads;
}

} // namespace

std::optional<ProcessUsage> readProcessUsage(pid_t pid, bool withThreads) {
    const QByteArray stat = readFile(procPath(pid, QStringLiteral("stat")));
    const QByteArray status = readFile(procPath(pid, QStringLiteral("status")));
    const QList<QByteArray> fields = statFields(stat);
    // Fields up to index 14 are read below, so a shorter line or a missing status file gives no
    // result.
    if (fields.size() < 15 || status.isEmpty()) return std::nullopt;
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = QString::fromUtf8(statComm(stat));
    usage.role = testing::roleOf(pid);
    usage.cpuNanoseconds = ticksToNanoseconds(fields[11].toLongLong() + fields[12].toLongLong()); // utime + stime
    // Counts only children that have ended and been waited for.
    usage.endedChildrenCpuNanoseconds =
        ticksToNanoseconds(fields[13].toLongLong() + fields[14].toLongLong()); // cutime + cstime
    usage.residentKiB = statusValue(status, "VmRSS");
    usage.peakResidentKiB = statusValue(status, "VmHWM");
    usage.anonymousKiB = statusValue(status, "RssAnon");
    usage.fileKiB = statusValue(status, "RssFile");
    usage.sharedMemoryKiB = statusValue(status, "RssShmem");
    if (withThreads) usage.threads = readThreads(pid);
    return usage;
}

std::optional<MemoryUse> readMemoryUse(pid_t pid) {
    const QByteArray rollup = readFile(procPath(pid, QStringLiteral("smaps_rollup")));
    if (rollup.isEmpty()) return std::nullopt;
    return MemoryUse{statusValue(rollup, "Rss"), statusValue(rollup, "Pss"), statusValue(rollup, "Anonymous")};
}

// Counts each physical page frame once across all the pids, so memory they share is not added
// twice: 1000 distinct frames of 4096 bytes give 4000 KiB.
std::optional<qint64> residentOnceKiB(const std::vector<pid_t>& pids) {
    constexpr quint64 present = quint64(1) << 63;
    constexpr quint64 frameBits = (quint64(1) << 55) - 1;
    const qint64 pageSize = sysconf(_SC_PAGESIZE);
    std::unordered_set<quint64> frames;
    for (pid_t pid : pids) {
        QFile pagemap(procPath(pid, QStringLiteral("pagemap")));
        if (!pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) continue; // gone
        // Only the mappings with something resident: the engine reserves
        // gigabytes of address space it never touches.
        quint64 start = 0;
        quint64 end = 0;
        for (const QByteArray& line : readFile(procPath(pid, QStringLiteral("smaps"))).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.isEmpty() || fields[0].isEmpty()) continue;
            // Header lines start with "start-end" in hexadecimal. The range is kept for the field
            // lines that follow it.
            if (!fields[0].endsWith(':')) {
                const QList<QByteArray> range = fields[0].split('-');
                start = range.value(0).toULongLong(nullptr, 16);
                end = range.value(1).toULongLong(nullptr, 16);
                continue;
            }
            if (fields[0] != "Rss:" || fields.value(1).toLongLong() == 0) continue;
            // pagemap holds one 8-byte entry per virtual page, so a mapping's entries start at
            // byte start / pageSize * 8. A 0x4000-byte mapping with 4096-byte pages reads 4
            // entries, 32 bytes. A failed seek or short read skips only that mapping.
            const qint64 pages = qint64(end - start) / pageSize;
            std::vector<quint64> entries(std::size_t(pages), 0);
            if (!pagemap.seek(qint64(start / quint64(pageSize)) * 8) ||
                pagemap.read(reinterpret_cast<char*>(entries.data()), pages * 8) != pages * 8)
                continue;
            for (quint64 entry : entries) {
                // Bit 63 marks a page present in RAM, and the low 55 bits then hold its frame
                // number.
                if (!(entry & present)) continue;
                if ((entry & frameBits) == 0) return std::nullopt; // frame numbers hidden from us
                frames.insert(entry & frameBits);
            }
        }
    }
    return qint64(frames.size()) * pageSize / 1024;
}

// group maps each mapping's path to a bucket name, and mappings with no path pass an empty string.
// An empty name drops the mapping. Figures are summed in kB per bucket.
std::map<QString, MemoryUse> memoryByFile(pid_t pid, const std::function<QString(const QString& path)>& group) {
    // smaps: a header line per mapping ("start-end perms offset dev inode [path]"), then "Field: N kB" lines.
    std::map<QString, MemoryUse> groups;
    MemoryUse* current = nullptr;
    for (const QByteArray& line : readFile(procPath(pid, QStringLiteral("smaps"))).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty()) continue;
        if (!fields[0].endsWith(':')) {
            // Joining from field 5 onward restores a path that contained spaces, though
            // simplified() has collapsed runs of spaces.
            const QString name = group(fields.size() > 5 ? QString::fromUtf8(fields.mid(5).join(' ')) : QString());
            // Pointers into a std::map stay valid as later buckets are inserted.
            current = name.isEmpty() ? nullptr : &groups[name];
            continue;
        }
        if (!current) continue;
        if (fields[0] == "Rss:") current->residentKiB += fields.value(1).toLongLong();
        else if (fields[0] == "Pss:") current->proportionalKiB += fields.value(1).toLongLong();
        else if (fields[0] == "Anonymous:") current->anonymousKiB += fields.value(1).toLongLong();
    }
    return groups;
}

MachineUsage readMachineUsage() {
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
    const QList<QByteArray> fields = readFile(QStringLiteral("/proc/stat")).split('\n').value(0).simplified().split(' ');
    MachineUsage usage;
    // Sums user through steal (indices 1 to 8). Busy is that total minus idle and iowait, at
    // indices 4 and 5.
    for (int i = 1; i <= 8 && i < fields.size(); ++i) usage.totalTicks += fields[i].toLongLong();
    usage.busyTicks = usage.totalTicks - fields.value(4).toLongLong() - fields.value(5).toLongLong();
    return usage;
}

QString loadAverages() {
    const QList<QByteArray> fields = readFile(QStringLiteral("/proc/loadavg")).split(' ');
    // The first three fields are the 1, 5 and 15 minute load averages, returned as text.
    return QString::fromUtf8(fields.mid(0, 3).join(' '));
}

} // namespace tandemo::bench
