#include "ProcessUsage.h"

#include "ProcessTree.h"
#include "fakes/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace tandemo::bench {

namespace {

using testing::readFile;

QString procPath(pid_t pid, const QString& rest = {}) {
    return QStringLiteral("/proc/%1%2").arg(pid).arg(rest.isEmpty() ? QString() : u'/' + rest);
}

// The fields of a stat line after "pid (comm)", the first being the state
// (field 3 of proc(5)); comm may contain spaces and parentheses itself.
QList<QByteArray> statFields(const QByteArray& stat) {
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
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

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
    if (fields.size() < 13 || status.isEmpty()) return std::nullopt;
    ProcessUsage usage;
    usage.pid = pid;
    usage.name = QString::fromUtf8(statComm(stat));
    usage.role = testing::roleOf(pid);
    usage.cpuNanoseconds = ticksToNanoseconds(fields[11].toLongLong() + fields[12].toLongLong()); // utime + stime
    usage.residentKiB = statusValue(status, "VmRSS");
    usage.peakResidentKiB = statusValue(status, "VmHWM");
    usage.anonymousKiB = statusValue(status, "RssAnon");
    usage.fileKiB = statusValue(status, "RssFile");
    usage.sharedMemoryKiB = statusValue(status, "RssShmem");
    if (withThreads) usage.threads = readThreads(pid);
    return usage;
}

qint64 proportionalSetKiB(pid_t pid) {
    return statusValue(readFile(procPath(pid, QStringLiteral("smaps_rollup"))), "Pss");
}

MachineUsage readMachineUsage() {
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
    const QList<QByteArray> fields = readFile(QStringLiteral("/proc/stat")).split('\n').value(0).simplified().split(' ');
    MachineUsage usage;
    for (int i = 1; i <= 8 && i < fields.size(); ++i) usage.totalTicks += fields[i].toLongLong();
    usage.busyTicks = usage.totalTicks - fields.value(4).toLongLong() - fields.value(5).toLongLong();
    return usage;
}

QString loadAverages() {
    const QList<QByteArray> fields = readFile(QStringLiteral("/proc/loadavg")).split(' ');
    return QString::fromUtf8(fields.mid(0, 3).join(' '));
}

} // namespace tandemo::bench
