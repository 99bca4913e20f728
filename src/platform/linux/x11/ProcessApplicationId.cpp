#include "ProcessApplicationId.h"

#include "platform/linux/ApplicationIds.h"

#include <QFile>

namespace tandemo::x11 {

namespace {

QString executableOf(const QString& process) {
    QString executable = QFile::symLinkTarget(process + QStringLiteral("/exe"));
    if (!executable.isEmpty()) return executable;
    QFile commandLine(process + QStringLiteral("/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(commandLine.readAll().split('\0').constFirst());
}

QString flatpakIdOf(const QString& process) {
    QFile info(process + QStringLiteral("/root/.flatpak-info"));
    if (!info.open(QIODevice::ReadOnly)) return {};
    bool inApplication = false;
    for (const QByteArray& rawLine : info.readAll().split('\n')) {
        QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) inApplication = line == "[Application]";
        else if (inApplication && line.startsWith("name=")) return QString::fromUtf8(line.mid(5).trimmed());
    }
    return {};
}

} // namespace

QString applicationIdOfProcess(qint64 pid) {
    if (pid <= 0) return {};
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    return applicationIdFor(executableOf(process), flatpakIdOf(process), QString());
}

} // namespace tandemo::x11
