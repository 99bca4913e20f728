/*
 * Turns a StatusSnapshot into the status icon, a one-line status and the status menu's items, each
 * a function of the snapshot, the platform terms and the locale only. Small helpers make disabled
 * text rows (info), chosen commands (command) and checked commands (toggle). build lays out the
 * status line, the dictation items, the meetings section, the key submenu, the settings toggles,
 * setup, updates and quit. Recording times run from recordingSince to the snapshot's own now, so
 * the clock advances only when the menu is built again with a later now.
 */
#include "StatusMenu.h"

#include "core/meetings/MeetingIsland.h"
#include "platform/PlatformTerms.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace tandemo {

namespace {

using Snapshot = StatusSnapshot;

StatusMenuItem separator() { return {}; }

// Disabled so it cannot be chosen; callers set enabled again when the row heads a submenu, as for
// Meeting Settings and Dictation Key.
StatusMenuItem info(QString title) {
    StatusMenuItem item;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

StatusMenuItem command(QString title, StatusMenuAction action) {
    StatusMenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    return item;
}

StatusMenuItem toggle(QString title, bool checked, StatusMenuAction action) {
    StatusMenuItem item = command(std::move(title), std::move(action));
    item.checked = checked;
    return item;
}

QString curlyQuoted(const QString& text) { return QStringLiteral("“") + text + QStringLiteral("”"); }

QString recordingClock(const Snapshot& s) {
    // Elapsed milliseconds become fractional seconds for the clock: 90500 ms gives 90.5.
    return MeetingIsland::clock(double(s.recordingSince.msecsTo(s.now)) / 1000.0);
}

// The locale's short time, always hours and minutes: the short format of some
// locales (C and POSIX among them) carries the seconds too.
QString shortTime(const QTime& time, const QLocale& locale) {
    // Removes the seconds field with the separator before it and any fraction after it: "HH:mm:ss"
    // becomes "HH:mm" and "HH:mm:ss.zzz" becomes "HH:mm"; the expression is built once.
    static const QRegularExpression seconds(QStringLiteral("[.:]?s{1,2}([.,]z{1,3})?"));
    return locale.toString(time, locale.timeFormat(QLocale::ShortFormat).remove(seconds));
}

QString timeLabel(const Snapshot::CalendarMeeting& meeting, const QDateTime& now, const QLocale& locale) {
    // The end is exclusive: at exactly the meeting's end the start time shows instead of "Now".
    if (meeting.start <= now && now < meeting.end) return QStringLiteral("Now");
    return shortTime(meeting.start.toLocalTime().time(), locale);
}

void addMeetingItems(std::vector<StatusMenuItem>& menu, const Snapshot& s, const PlatformTerms& terms,
                     const QLocale& locale) {
    menu.push_back(info(QStringLiteral("Meetings")));
    // No start item while recording; otherwise it names the current meeting when there is one.
    if (s.meeting != Snapshot::MeetingPhase::recording) {
        menu.push_back(command(s.currentMeeting ? QStringLiteral("Transcribe ") + curlyQuoted(s.currentMeeting->title)
                                                : QStringLiteral("Transcribe a Meeting"),
                               StatusAction::StartMeeting{}));
    }
    if (s.meeting == Snapshot::MeetingPhase::finishing) menu.push_back(info(QStringLiteral("Saving last meeting…")));
    if (s.meeting == Snapshot::MeetingPhase::recording) {
        // Whole minutes, rounded down and never negative: 150 s gives 2, and a start after now
        // gives 0.
        const qint64 minutes = std::max<qint64>(0, s.recordingSince.secsTo(s.now) / 60);
        StatusMenuItem stop = command(
            QStringLiteral("Stop & Transcribe %1 (%2 min)").arg(curlyQuoted(s.recordingTitle)).arg(minutes),
            StatusAction::StopMeeting{});
        stop.clock = recordingClock(s);
        menu.push_back(std::move(stop));
    }
    if (s.uploadProgress) {
        // Rounded down, so 0.999 shows 99% and 100% shows only at 1.0.
        const auto percent = static_cast<int>(std::floor(*s.uploadProgress * 100));
        menu.push_back(info(QStringLiteral("Sending meeting… %1%").arg(percent)));
    }
    if (s.calendarFullAccess) {
        if (s.upcoming.empty()) menu.push_back(info(QStringLiteral("No more meetings today")));
        // At most the first four upcoming meetings are listed.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, s.upcoming.size()); ++i) {
            const auto& meeting = s.upcoming[i];
            StatusMenuItem item = command(timeLabel(meeting, s.now, locale) + QStringLiteral("  ") + meeting.title,
                                          StatusAction::StartCalendarMeeting{meeting.id});
            item.indentation = 1;
            // Calendar meetings stay listed while recording but cannot be started.
            item.enabled = s.meeting != Snapshot::MeetingPhase::recording;
            // Without a service name the tooltip reads "Join (call) and transcribe".
            item.tooltip = meeting.hasLink ? QStringLiteral("Join (%1) and transcribe")
                                                 .arg(meeting.serviceName.value_or(QStringLiteral("call")))
                                           : QStringLiteral("Transcribe");
            menu.push_back(std::move(item));
        }
    } else {
        menu.push_back(command(QStringLiteral("Connect Calendar…"), StatusAction::ConnectCalendar{}));
    }
    if (s.pendingCount > 0) {
        // One meeting gives "Send 1 Saved Meeting", three give "Send 3 Saved Meetings"; the
        // tooltip carries the last error, empty when there is none.
        StatusMenuItem item = command(QStringLiteral("Send %1 Saved Meeting%2")
                                          .arg(s.pendingCount)
                                          .arg(s.pendingCount == 1 ? QString() : QStringLiteral("s")),
                                      StatusAction::RetryMeetings{});
        item.tooltip = s.lastError.value_or(QString());
        menu.push_back(std::move(item));
    }
    StatusMenuItem settings = info(QStringLiteral("Meeting Settings"));
    // Enabled again so that its submenu can be opened.
    settings.enabled = true;
    StatusMenuItem remind = toggle(QStringLiteral("Offer to Transcribe Calendar Meetings"), s.remindFromCalendar,
                                   StatusAction::ToggleRemind{});
    // Calendar reminders can be switched only with full calendar access.
    remind.enabled = s.calendarFullAccess;
    settings.submenu = {
        toggle(QStringLiteral("Notice Calls (Zoom, Meet, Teams…)"), s.detectCalls, StatusAction::ToggleDetect{}),
        std::move(remind),
        toggle(QStringLiteral("Start Transcribing Calls Automatically"), s.autoRecord, StatusAction::ToggleAuto{}),
        separator(),
        command(QStringLiteral("Show Saved Recordings in ") + terms.text(PlatformTerm::fileManager),
                StatusAction::RevealMeetings{}),
    };
    menu.push_back(std::move(settings));
}

} // namespace

QString StatusMenu::statusLine(const Snapshot& s, const PlatformTerms& terms) {
    // Checked in order: a missing permission wins over sign-in, and both win over the dictation
    // phase; signedIn is compared with false, so only that value shows the sign-in line.
    if (!s.microphoneAuthorized || !s.accessibilityGranted) return QStringLiteral("Dictation needs setting up");
    if (s.signedIn == false) return QStringLiteral("Sign in to Tandemo to dictate");
    if (s.dictation == Snapshot::DictationPhase::recording) return QStringLiteral("Listening…");
    if (s.dictation == Snapshot::DictationPhase::processing) return QStringLiteral("Transcribing…");
    return QStringLiteral("Hold ") + s.hotkey.shortName(terms) + QStringLiteral(" to dictate");
}

StatusIcon StatusMenu::icon(const Snapshot& s) {
    StatusIcon icon;
    // A dictation symbol wins over the meeting symbol, but the meeting clock is set whenever a
    // meeting records, even during a take.
    if (s.dictation == Snapshot::DictationPhase::recording) {
        icon.symbol = StatusIcon::Symbol::dictationRecording;
        icon.red = true;
    } else if (s.dictation == Snapshot::DictationPhase::processing) {
        icon.symbol = StatusIcon::Symbol::dictationProcessing;
    } else if (s.meeting == Snapshot::MeetingPhase::recording) {
        icon.symbol = StatusIcon::Symbol::meetingRecording;
        icon.red = true;
    }
    if (s.meeting == Snapshot::MeetingPhase::recording)
        icon.clock = recordingClock(s);
    const bool cannotDictate = s.signedIn == false || !s.microphoneAuthorized || !s.accessibilityGranted;
    // The disabled look applies only while dictation is idle, so a take in progress keeps its own
    // symbol.
    icon.disabledLook = s.dictation == Snapshot::DictationPhase::idle && cannotDictate;
    return icon;
}

std::vector<StatusMenuItem> StatusMenu::build(const Snapshot& s, const PlatformTerms& terms, const QLocale& locale) {
    std::vector<StatusMenuItem> menu;
    menu.push_back(info(statusLine(s, terms)));
    menu.push_back(separator());
    menu.push_back(command(QStringLiteral("Open Tandemo"), StatusAction::Open{}));
    StatusMenuItem copyLast = command(QStringLiteral("Copy Last Dictation"), StatusAction::CopyLast{});
    // Without a last dictation the item is disabled and its tooltip is empty.
    copyLast.enabled = s.lastText.has_value();
    copyLast.tooltip = s.lastText.value_or(QString());
    menu.push_back(std::move(copyLast));
    if (s.hasCancelledTake)
        menu.push_back(command(QStringLiteral("Transcribe Cancelled Dictation"), StatusAction::UndoCancel{}));
    if (s.hasFailedTake) menu.push_back(command(QStringLiteral("Retry Failed Dictation"), StatusAction::Retry{}));
    menu.push_back(separator());
    addMeetingItems(menu, s, terms, locale);
    menu.push_back(separator());

    StatusMenuItem key = info(QStringLiteral("Dictation Key"));
    key.enabled = true;
    // One entry per hotkey choice, only the snapshot's own choice checked; the action carries the
    // choice's raw value.
    for (HotkeyChoice choice : HotkeyChoice::allCases())
        key.submenu.push_back(toggle(choice.menuTitle(terms), choice == s.hotkey, StatusAction::ChooseKey{choice.rawValue()}));
    menu.push_back(std::move(key));
    menu.push_back(toggle(QStringLiteral("Dictation Sounds"), s.soundsEnabled, StatusAction::ToggleSounds{}));
    menu.push_back(toggle(QStringLiteral("Launch at Login"), s.launchAtLogin, StatusAction::ToggleLaunchAtLogin{}));
    menu.push_back(command(QStringLiteral("Set Up Tandemo…"), StatusAction::Setup{}));
    // The update item: a check, or the restart into an installed update.
    StatusMenuItem updates = s.updateWaiting
                                 ? command(QStringLiteral("Restart to Update"), StatusAction::RestartToUpdate{})
                                 : command(QStringLiteral("Check for Updates…"), StatusAction::CheckForUpdates{});
    updates.tooltip = QStringLiteral("Tandemo ") + s.updaterVersion;
    // Restarting into a waiting update is always possible; checking only when the updater can
    // check.
    updates.enabled = s.updateWaiting || s.canCheckForUpdates;
    menu.push_back(std::move(updates));
    menu.push_back(separator());
    StatusMenuItem quit = command(QStringLiteral("Quit Tandemo"), StatusAction::Quit{});
    // Marks the item that gets the quit shortcut.
    quit.quitShortcut = true;
    menu.push_back(std::move(quit));
    return menu;
}

} // namespace tandemo
