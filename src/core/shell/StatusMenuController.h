#pragma once

#include "core/shell/StatusMenu.h"
#include "platform/Clock.h"

#include <QObject>

#include <functional>

namespace tandemo {

class Alerts;
class CalendarService;
class DictationController;
class LoginItems;
class MeetingController;
class Microphone;
class Pasteboard;
class Paths;
class Permissions;
class PlatformTerms;
class Preferences;
class Updater;
class Workspace;

// The status item: reads the controllers into a snapshot for the icon and the
// menu, and carries out what is chosen. The tray view draws it.
class StatusMenuController : public QObject {
    Q_OBJECT
public:
    struct Ports {
        Preferences& preferences;
        const Paths& paths;
        const PlatformTerms& terms;
        Permissions& permissions;
        Microphone& microphone;
        Pasteboard& pasteboard;
        Workspace& workspace;
        LoginItems& loginItems;
        Alerts& alerts;
        const Clock& clock;
        Scheduler& scheduler;
    };

    StatusMenuController(DictationController& dictation, MeetingController& meetings, CalendarService& calendar,
                         Updater& updater, Ports ports, QObject* parent = nullptr);

    std::function<void()> onOpen;
    std::function<void()> onSetup;
    std::function<void()> onQuit;

    StatusIcon icon() const;
    // Rebuilt every time the menu opens; asks dictation to refresh its signed-in
    // state afterwards, for the next time.
    std::vector<StatusMenuItem> menu();
    void perform(const StatusMenuAction& action);

signals:
    void iconChanged();

private:
    StatusSnapshot snapshot() const;
    void updateClock();

    DictationController& m_dictation;
    MeetingController& m_meetings;
    CalendarService& m_calendar;
    Updater& m_updater;
    Ports m_ports;
    ScheduledWork m_clockTick;
};

} // namespace tandemo
