#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <QtGlobal>

#include <functional>

namespace tandemo::testing {

QByteArray readFile(const QString& path);
// Writes `bytes` to `path`, creating the parent folders.
void writeFile(const QString& path, const QByteArray& bytes);
// Spins the Qt event loop until `done` holds or the deadline passes; returns
// whether it held. For tests that wait on real I/O (a process, a socket), never
// on time itself.
bool processEventsUntil(const std::function<bool()>& done, QDeadlineTimer deadline = QDeadlineTimer(30000));

// The seed of a campaign's random choices: TANDEMO_CAMPAIGN_SEED when set (any
// 32-bit value, as the campaigns print it), so that a run can be repeated;
// otherwise a fresh one.
quint32 campaignSeed();

} // namespace tandemo::testing
