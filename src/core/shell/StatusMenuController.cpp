/*
 * Turns the current state of dictation, meetings, calendar, preferences and the updater into a
 * StatusSnapshot, which StatusMenu turns into the icon and the menu items, and carries out the
 * action of a chosen item. The constructor listens for phase and sign-in signals. Each change
 * re-checks the one-second recording tick and emits iconChanged, and while a meeting records the
 * tick also emits iconChanged every second so the clock moves on. Each icon() and menu() call
 * takes a fresh snapshot, so nothing read from the controllers is kept between calls.
 */
#include "StatusMenuController.h"

#include "core/dictation/DictationController.h"
#include "core/dictation/Sounds.h"
#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingService.h"
#include "core/foundation/Async.h"
#include "core/meetings/MeetingController.h"
#include "core/permissions/Permissions.h"
#include "core/service/PendingMeeting.h"
#include "core/shell/Updater.h"
#include "platform/Alerts.h"
#include "platform/LoginItems.h"
#include "platform/Microphone.h"
#include "platform/Pasteboard.h"
#include "platform/Preferences.h"
#include "platform/Workspace.h"

#include <QLocale>
#include <QPointer>

namespace tandemo {

namespace {
// Lets std::visit take one lambda per action type: the struct inherits every lambda and brings all
// their call operators into one overload set.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Deduction guide, so Overloaded{...} takes its base types from the lambdas passed in.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// hasLink follows whether a link is present, but serviceName is set only when MeetingService
// recognises that link. A meeting can therefore have hasLink true and no serviceName.
StatusSnapshot::CalendarMeeting describe(const Meeting& meeting) {
    StatusSnapshot::CalendarMeeting m{meeting.id, meeting.title, meeting.start, meeting.end, meeting.link.has_value(),
                                      std::nullopt};
    if (meeting.link)
        if (auto service = MeetingService::fromLink(*meeting.link)) m.serviceName = service->rawValue();
    return m;
}
} // namespace

StatusMenuController::StatusMenuController(DictationController& dictation, MeetingController& meetings,
                                           CalendarService& calendar, Updater& updater, Ports ports, QObject* parent)
    : QObject(parent), m_dictation(dictation), m_meetings(meetings), m_calendar(calendar), m_updater(updater),
      m_ports(ports) {
    // Every phase or sign-in change first starts or stops the clock tick, then asks the view to
    // redraw the icon.
    auto changed = [this] { updateClock(); emit iconChanged(); };
    connect(&m_dictation, &DictationController::phaseChanged, this, changed);
    connect(&m_dictation, &DictationController::signedInChanged, this, changed);
    connect(&m_meetings, &MeetingController::phaseChanged, this, changed);
}

void StatusMenuController::updateClock() {
    // Only the recording phase runs the clock; finishing and idle both stop it.
    const bool recording = m_meetings.phase().kind == MeetingController::Phase::recording;
    // When a tick is already running, another phase signal during recording leaves it alone
    // instead of starting a second one.
    if (recording && !m_clockTick.isActive()) {
        // The tick outlives this call, so it holds a guarded pointer, and a tick that fires after
        // the controller is gone does nothing.
        QPointer<StatusMenuController> self(this);
        m_clockTick = m_ports.scheduler.every(std::chrono::seconds(1), [self] {
            if (self) emit self->iconChanged();
        });
    } else if (!recording) {
        m_clockTick.cancel();
    }
}

// now is read first, and the current calendar meeting is chosen against that same moment, which is
// stored in the snapshot.
StatusSnapshot StatusMenuController::snapshot() const {
    StatusSnapshot s;
    s.now = m_ports.clock.now();
    switch (m_dictation.phase()) {
    case DictationController::Phase::idle: s.dictation = StatusSnapshot::DictationPhase::idle; break;
    case DictationController::Phase::recording: s.dictation = StatusSnapshot::DictationPhase::recording; break;
    case DictationController::Phase::processing: s.dictation = StatusSnapshot::DictationPhase::processing; break;
    }
    s.signedIn = m_dictation.signedIn();
    s.microphoneAuthorized = m_ports.microphone.authorization() == Microphone::Authorization::authorized;
    s.accessibilityGranted = m_ports.permissions.accessibility();
    s.lastText = m_dictation.lastText();
    s.hasCancelledTake = m_dictation.hasCancelledTake();
    s.hasFailedTake = m_dictation.hasFailedTake();

    const auto& phase = m_meetings.phase();
    // Any meeting phase other than recording or finishing shows as idle.
    s.meeting = phase.kind == MeetingController::Phase::recording   ? StatusSnapshot::MeetingPhase::recording
                : phase.kind == MeetingController::Phase::finishing ? StatusSnapshot::MeetingPhase::finishing
                                                                    : StatusSnapshot::MeetingPhase::idle;
    s.recordingTitle = phase.title;
    s.recordingSince = phase.since;
    s.uploadProgress = m_meetings.uploadProgress();
    s.pendingCount = int(m_meetings.pending().size());
    s.lastError = m_meetings.lastError();

    s.calendarFullAccess = m_calendar.access() == CalendarAccess::fullAccess;
    if (auto current = m_calendar.current(s.now)) s.currentMeeting = describe(*current);
    for (const Meeting& meeting : m_calendar.upcoming()) s.upcoming.push_back(describe(meeting));

    s.hotkey = HotkeyChoice::current(m_ports.preferences, m_ports.terms);
    s.soundsEnabled = boolWithTrueDefault(m_ports.preferences, PreferenceKey::dictationSounds);
    s.detectCalls = MeetingSettings::detectCalls(m_ports.preferences);
    s.remindFromCalendar = MeetingSettings::remindFromCalendar(m_ports.preferences);
    s.autoRecord = m_ports.preferences.boolValue(PreferenceKey::meetingsAutoRecord);
    s.launchAtLogin = m_ports.loginItems.status() == LoginItems::Status::enabled;
    s.canCheckForUpdates = m_updater.canCheckForUpdates();
    s.updateWaiting = m_updater.isUpdateWaiting();
    s.updaterVersion = m_updater.version();
    return s;
}

StatusIcon StatusMenuController::icon() const { return StatusMenu::icon(snapshot()); }

std::vector<StatusMenuItem> StatusMenuController::menu() {
    m_calendar.refresh();
    auto items = StatusMenu::build(snapshot(), m_ports.terms, QLocale());
    // The sign-in refresh is posted instead of called, so it runs after the items are returned.
    // The guarded pointer skips it if dictation is gone by then.
    QPointer<DictationController> dictation(&m_dictation);
    m_ports.scheduler.post([dictation] {
        if (dictation) dictation->refreshSignedIn();
    });
    return items;
}

void StatusMenuController::perform(const StatusMenuAction& action) {
    using namespace StatusAction;
    Preferences& preferences = m_ports.preferences;
    std::visit(
        Overloaded{
            [&](const Open&) { if (onOpen) onOpen(); },
            [&](const CopyLast&) {
                // Does nothing when there is no last text; otherwise the pasteboard is cleared
                // before the text is set.
                if (const auto& text = m_dictation.lastText()) {
                    m_ports.pasteboard.clear();
                    m_ports.pasteboard.setText(*text);
                }
            },
            [&](const UndoCancel&) { m_dictation.undoCancel(); },
            [&](const Retry&) { m_dictation.retryFailedTake(); },
            [&](const StartMeeting&) { m_meetings.startManually(std::nullopt); },
            [&](const StopMeeting&) { m_meetings.stop(); },
            [&](const StartCalendarMeeting& start) {
                // The first meeting with a matching id starts the recording and ends the search.
                // An id that matches no meeting starts nothing.
                for (const Meeting& meeting : m_calendar.meetings())
                    if (meeting.id == start.meetingId) return m_meetings.startManually(meeting);
            },
            [&](const ConnectCalendar&) { startTask(m_calendar.connect()); },
            [&](const RetryMeetings&) { m_meetings.retryPending(); },
            [&](const ToggleDetect&) { m_meetings.setDetectCalls(!MeetingSettings::detectCalls(preferences)); },
            [&](const ToggleRemind&) {
                // Writes the opposite of the value MeetingSettings reports, so even an unset
                // preference flips from what the menu showed.
                preferences.setValue(PreferenceKey::meetingsCalendarRemind, !MeetingSettings::remindFromCalendar(preferences));
            },
            [&](const ToggleAuto&) {
                preferences.setValue(PreferenceKey::meetingsAutoRecord, !preferences.boolValue(PreferenceKey::meetingsAutoRecord));
            },
            [&](const RevealMeetings&) { m_ports.workspace.revealFile(PendingMeeting::root(m_ports.paths)); },
            [&](const ChooseKey& key) {
                // A stored text that matches no hotkey choice is ignored. On a match the choice is
                // saved, dictation picks up the new key, and the icon is redrawn.
                if (auto choice = HotkeyChoice::fromRawValue(key.storedText)) {
                    HotkeyChoice::setCurrent(preferences, *choice);
                    m_dictation.dictationKeyChanged();
                    emit iconChanged();
                }
            },
            [&](const ToggleSounds&) {
                preferences.setValue(PreferenceKey::dictationSounds,
                                     !boolWithTrueDefault(preferences, PreferenceKey::dictationSounds));
            },
            [&](const ToggleLaunchAtLogin&) {
                LoginItems& items = m_ports.loginItems;
                // The current status decides the call: enabled unregisters, and any other status
                // registers. Either call yields an error description or nothing.
                const auto failure = items.status() == LoginItems::Status::enabled ? items.unregisterApplication()
                                                                                   : items.registerApplication();
                // An alert appears only on failure, with the returned description as its text.
                if (failure) m_ports.alerts.runModal(QStringLiteral("Couldn't change Launch at Login"), *failure, {});
            },
            [&](const Setup&) { if (onSetup) onSetup(); },
            [&](const CheckForUpdates&) { m_updater.checkForUpdates(); },
            [&](const RestartToUpdate&) { m_updater.installNow(); },
            [&](const Quit&) { if (onQuit) onQuit(); },
        },
        action);
}

} // namespace tandemo
