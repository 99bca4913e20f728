/*
 * Ends the application and holds the session's end while meetings are busy. quit sets dictation
 * aside and then either interrupts the meeting and exits at once, or stops it and waits for
 * meetingsChanged, which runs on every phase or saving change and exits once nothing is busy. The
 * same handler calls holdEnd only when the busy state flips, and exitOnce lets the application
 * exit only once.
 */
#include "SessionEnd.h"

#include "core/dictation/DictationController.h"
#include "core/meetings/MeetingController.h"
#include "log/Log.h"
#include "platform/Application.h"
#include "platform/SessionEvents.h"

#include <QPointer>

namespace tandemo {

SessionEnd::SessionEnd(Ports ports, QObject* parent) : QObject(parent), m_ports(ports) {
    QPointer<SessionEnd> self(this);
    m_ports.events.onEndRequested = [self] {
        if (self) self->quit(Reason::endRequested);
    };
    m_ports.events.onSleep = [self] {
        if (self) self->sleep();
    };
    connect(&m_ports.meetings, &MeetingController::phaseChanged, this, &SessionEnd::meetingsChanged);
    connect(&m_ports.meetings, &MeetingController::savingChanged, this, &SessionEnd::meetingsChanged);
    // Run once at construction, so a meeting already busy holds the session's end from the start.
    meetingsChanged();
}

void SessionEnd::quit(Reason reason) {
    if (m_ending) return;
    m_ending = true;
    m_savingFirst = reason == Reason::endRequested;
    m_ports.dictation.setAside();
    if (!m_savingFirst) {
        Log::write(QStringLiteral("app: quitting"));
        m_ports.meetings.interrupt();
        return exitOnce();
    }
    Log::write(QStringLiteral("app: asked to end, saving first"));
    m_ports.meetings.stop();
    meetingsChanged();
}

void SessionEnd::exitOnce() {
    if (m_exited) return;
    m_exited = true;
    m_ports.application.exit();
}

void SessionEnd::sleep() {
    Log::write(QStringLiteral("app: going to sleep"));
    m_ports.dictation.setAside();
    if (m_ports.meetings.phase().kind == MeetingController::Phase::recording) {
        Log::write(QStringLiteral("meeting: stopping before sleep"));
        m_ports.meetings.stop();
    }
}

bool SessionEnd::meetingBusy() const {
    return m_ports.meetings.phase().kind != MeetingController::Phase::idle || m_ports.meetings.isSaving();
}

void SessionEnd::meetingsChanged() {
    if (m_savingFirst) {
        // A recording that began meanwhile (a call noticed) is saved too.
        m_ports.meetings.stop();
        if (!meetingBusy()) return exitOnce();
    }
    const bool busy = meetingBusy();
    // holdEnd is called only on a change: for example, two busy changes in a row call it once with
    // true.
    if (busy == m_holding) return;
    m_holding = busy;
    m_ports.events.holdEnd(busy);
}

} // namespace tandemo
