#pragma once

#include <QObject>

namespace tandemo {

class Application;
class DictationController;
class MeetingController;
class SessionEvents;

// How the application ends, and what it puts away first: a quit the user
// confirmed, a request to end from the session or the system, and sleep.
// While a meeting records or is being saved, logout, shutdown and sleep are
// held, so that the recording becomes a saved meeting before they go on.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    enum class Reason {
        // The user chose Quit (and confirmed it while a meeting records).
        userQuit,
        // The session, the service manager or the terminal asked the process to end.
        endRequested,
    };

    struct Ports {
        SessionEvents& events;
        Application& application;
        DictationController& dictation;
        MeetingController& meetings;
    };

    // Listens to the session's events and holds its end while a meeting is busy.
    explicit SessionEnd(Ports ports, QObject* parent = nullptr);

    // Puts everything away and ends the application. A dictation take being
    // recorded is kept for retry. The user's quit ends at once and leaves a
    // recording to the next launch, as the quit alert promises; a request
    // from the session saves the recording first, since the next launch may
    // be far off. Later calls while ending change nothing.
    void quit(Reason reason);
    bool isEnding() const { return m_ending; }

private:
    void sleep();
    bool meetingBusy() const;
    // Follows the meetings: the hold, and the end once nothing is left to save.
    void meetingsChanged();
    void exitOnce();

    Ports m_ports;
    bool m_ending = false;
    // Ending at the session's request: the recording is saved before the exit.
    bool m_savingFirst = false;
    bool m_exited = false;
    bool m_holding = false;
};

} // namespace tandemo
