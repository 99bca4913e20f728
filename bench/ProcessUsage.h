#pragma once

// What /proc says about a running process, its threads and its descendants,
// for benchmarks that watch a real program at work or at rest.

#include <QString>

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
    qint64 residentKiB = 0;      // VmRSS
    qint64 peakResidentKiB = 0;  // VmHWM
    qint64 anonymousKiB = 0;     // RssAnon
    qint64 fileKiB = 0;          // RssFile
    qint64 sharedMemoryKiB = 0;  // RssShmem
    std::map<pid_t, ThreadUsage> threads; // by thread id; filled only when asked for
};

// Nothing when the process is gone or unreadable.
std::optional<ProcessUsage> readProcessUsage(pid_t pid, bool withThreads = false);

// The process's proportional share of its resident memory (Pss): pages shared
// with other processes count in part. 0 when unreadable.
qint64 proportionalSetKiB(pid_t pid);


// The whole machine's CPU time so far, from /proc/stat.
struct MachineUsage {
    qint64 busyTicks = 0;
    qint64 totalTicks = 0;
};
MachineUsage readMachineUsage();
// The first three fields of /proc/loadavg ("0.71 3.71 5.01").
QString loadAverages();

} // namespace tandemo::bench
