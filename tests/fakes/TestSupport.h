#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

namespace tandemo::testing {

QByteArray readFile(const QString& path);
// Writes `bytes` to `path`, creating the parent folders.
void writeFile(const QString& path, const QByteArray& bytes);
// Spins the Qt event loop until `done` holds or the deadline passes; returns
// whether it held. For tests that wait on real I/O (a process, a socket), never
// on time itself.
bool processEventsUntil(const std::function<bool()>& done, QDeadlineTimer deadline = QDeadlineTimer(30000));

} // namespace tandemo::testing
