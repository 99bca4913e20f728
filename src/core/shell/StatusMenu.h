#pragma once

#include "core/foundation/Config.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tandemo {

class PlatformTerms;

// Everything the status menu and its icon show, read from the controllers at
// the moment the menu opens or the icon updates.
struct StatusSnapshot {
    enum class DictationPhase { idle, recording, processing };
    enum class MeetingPhase { idle, recording, finishing };

    struct CalendarMeeting {
        QString id;
        QString title;
        QDateTime start;
        QDateTime end;
        bool hasLink = false;
        // The call service's display name; nothing when the link has none.
        std::optional<QString> serviceName;
    };

    QDateTime now;
    DictationPhase dictation = DictationPhase::idle;
    // Nothing while still undetermined.
    std::optional<bool> signedIn;
    bool microphoneAuthorized = false;
    bool accessibilityGranted = false;
    std::optional<QString> lastText;
    bool hasCancelledTake = false;
    bool hasFailedTake = false;

    MeetingPhase meeting = MeetingPhase::idle;
    QString recordingTitle;
    QDateTime recordingSince;
    std::optional<double> uploadProgress;
    int pendingCount = 0;
    std::optional<QString> lastError;

    bool calendarFullAccess = false;
    std::optional<CalendarMeeting> currentMeeting;
    std::vector<CalendarMeeting> upcoming;

    HotkeyChoice hotkey = HotkeyChoice::fn;
    bool soundsEnabled = true;
    bool detectCalls = true;
    bool remindFromCalendar = true;
    bool autoRecord = false;
    bool launchAtLogin = false;
    bool canCheckForUpdates = false;
    // An installed update waits for the recording to end.
    bool updateWaiting = false;
    QString updaterVersion;
};

// What a status menu item does when chosen.
namespace StatusAction {
struct Open {};
struct CopyLast {};
struct UndoCancel {};
struct Retry {};
struct StartMeeting {};
struct StopMeeting {};
struct StartCalendarMeeting { QString meetingId; };
struct ConnectCalendar {};
struct RetryMeetings {};
struct ToggleDetect {};
struct ToggleRemind {};
struct ToggleAuto {};
struct RevealMeetings {};
struct ChooseKey { QString storedText; };
struct ToggleSounds {};
struct ToggleLaunchAtLogin {};
struct Setup {};
struct CheckForUpdates {};
struct RestartToUpdate {};
struct Quit {};
} // namespace StatusAction

using StatusMenuAction =
    std::variant<StatusAction::Open, StatusAction::CopyLast, StatusAction::UndoCancel, StatusAction::Retry,
                 StatusAction::StartMeeting, StatusAction::StopMeeting, StatusAction::StartCalendarMeeting,
                 StatusAction::ConnectCalendar, StatusAction::RetryMeetings, StatusAction::ToggleDetect,
                 StatusAction::ToggleRemind, StatusAction::ToggleAuto, StatusAction::RevealMeetings,
                 StatusAction::ChooseKey, StatusAction::ToggleSounds, StatusAction::ToggleLaunchAtLogin,
                 StatusAction::Setup, StatusAction::CheckForUpdates, StatusAction::RestartToUpdate, StatusAction::Quit>;

struct StatusMenuItem {
    QString title; // empty: a separator
    bool enabled = true;
    bool checked = false;
    QString tooltip;
    // The recording clock, shown beside the stop item's title: a tray shows
    // no text beside its icon.
    QString clock;
    int indentation = 0;
    // Nothing for headings and informative lines.
    std::optional<StatusMenuAction> action;
    std::vector<StatusMenuItem> submenu;
    bool quitShortcut = false;

    bool isSeparator() const { return title.isEmpty(); }
};

struct StatusIcon {
    enum class Symbol { dictationRecording, dictationProcessing, meetingRecording, idle };
    Symbol symbol = Symbol::idle;
    bool red = false;
    bool disabledLook = false;
    // The recording clock shown beside the icon while a meeting records.
    std::optional<QString> clock;
};

namespace StatusMenu {
QString statusLine(const StatusSnapshot& s, const PlatformTerms& terms);
StatusIcon icon(const StatusSnapshot& s);
// The whole menu, rebuilt every time it opens. `locale` formats start times.
std::vector<StatusMenuItem> build(const StatusSnapshot& s, const PlatformTerms& terms, const QLocale& locale);
} // namespace StatusMenu

} // namespace tandemo
