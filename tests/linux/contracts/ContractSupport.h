#pragma once

#include "fixtures/SwaySession.h"
#include "fakes/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace tandemo::testing {

// The Wayland desktop the contract suites share in one test process, started
// by the first suite that needs it.
inline SwaySession& sharedSway() {
    static SwaySession session;
    return session;
}

// Runs `program` to its end (at most 20 s) while this process's event loop
// keeps serving whatever the program asks of it (the clipboard's content);
// its standard output, or nothing when it failed.
inline std::optional<QByteArray> runServed(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& environment,
                                           const QByteArray& input = QByteArray()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return std::nullopt;
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    const bool ended =
        processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, QDeadlineTimer(20000));
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace tandemo::testing
