#pragma once

#include <QObject>

class QSocketNotifier;

namespace tandemo::session {

// SIGTERM, SIGINT and SIGHUP reach the application through its event loop
// instead of ending the process on the spot: the handler, which may do
// almost nothing, writes the signal's number into a pipe that the event loop
// watches. One instance per process; it restores the default actions when it
// goes.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the main thread, once per signal received.
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tandemo::session
