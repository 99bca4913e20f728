#pragma once

// What /proc says about a running process, its threads and its descendants,
// for benchmarks that watch a real program at work or at rest.

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace tandemo::bench {

struct ThreadUsage {
    QString name;                    // as the thread named itself (15 characters at most)
    qint64 runNanoseconds = 0;       // time spent on a CPU
    qint64 voluntarySwitches = 0;    // times it blocked and was woken again
    qint64 involuntarySwitches = 0;  // times it was preempted
};

struct ProcessUsage {
    pid_t pid = 0;
    QString name;                // the command's name (comm)
    QString role;                // a Chromium child's --type=…, else the name
    qint64 cpuNanoseconds = 0;   // user + system time of every thread, ended ones included
    // The same of the children that ended and were waited for, with their own
    // ended children: a whole tree of processes gone meanwhile.
    qint64 endedChildrenCpuNanoseconds = 0;
    qint64 residentKiB = 0;      // VmRSS
    qint64 peakResidentKiB = 0;  // VmHWM
    qint64 anonymousKiB = 0;     // RssAnon
    qint64 fileKiB = 0;          // RssFile
    qint64 sharedMemoryKiB = 0;  // RssShmem
    std::map<pid_t, ThreadUsage> threads; // by thread id; filled only when asked for
};

// Nothing when the process is gone or unreadable.
std::optional<ProcessUsage> readProcessUsage(pid_t pid, bool withThreads = false);

// A process's memory as the kernel sums it over its mappings (smaps_rollup).
struct MemoryUse {
    qint64 residentKiB = 0;     // Rss
    qint64 proportionalKiB = 0; // Pss: each page shared with other processes counts in part
    qint64 anonymousKiB = 0;    // Anonymous: the heap, stacks, private copies
};
// Nothing when the process is gone or unreadable.
std::optional<MemoryUse> readMemoryUse(pid_t pid);

// The resident memory of all of `pids` together with each physical page
// counted once, however many of them map it and whoever else does too: what
// they hold in memory, unsplit. Nothing when the kernel does not show
// physical pages (it shows them to root only).
std::optional<qint64> residentOnceKiB(const std::vector<pid_t>& pids);

// The memory of the mappings of one process, summed per file whose path
// `group` gives a name to (it answers an empty name for the rest).
std::map<QString, MemoryUse> memoryByFile(pid_t pid, const std::function<QString(const QString& path)>& group);


// The whole machine's CPU time so far, from /proc/stat.
struct MachineUsage {
    qint64 busyTicks = 0;
    qint64 totalTicks = 0;
};
MachineUsage readMachineUsage();
// The first three fields of /proc/loadavg ("0.71 3.71 5.01").
QString loadAverages();

} // namespace tandemo::bench
