/*
 * Runs one meeting recording from trigger to hand-off. Detector callbacks, the 15-second calendar
 * check and panel actions all lead to begin(). begin() starts a microphone recorder and a
 * system-audio capture into a fresh per-recording folder, writes "tracks.json", sets the phase to
 * recording and starts a 100 ms HUD tick. stop() clears the recorders through endRecording() and
 * passes the folder and track starts to finishRecording(), which awaits finalize(). The
 * controller's state (m_phase, m_recording, m_mic, m_system, m_sawCall) is shared by these paths.
 * Callbacks given to other objects hold a QPointer, so they do nothing once the controller is
 * destroyed.
 */
#include "core/meetings/MeetingController.h"

#include "core/foundation/Async.h"
#include "core/foundation/Config.h"
#include "core/foundation/Overloaded.h"
#include "core/meetings/SystemAudioCapture.h"
#include "core/service/SessionStore.h"
#include "log/Log.h"
#include "platform/AppInfo.h"
#include "platform/AudioRecorder.h"
#include "platform/Microphone.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/SaveFile.h"
#include "platform/SystemAudioSource.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace tandemo {

namespace {

// The microphone track: ADTS AAC, so a recording cut short by a crash stays
// readable up to its last frame.
RecordingSettings micSettings() {
    // 24 kHz mono at 48 kbit/s; metering must stay on because tick() reads averagePower(0) for the
    // HUD level.
    RecordingSettings settings;
    settings.format = RecordingSettings::Format::mpeg4AAC;
    settings.container = RecordingSettings::Container::adts;
    settings.sampleRate = 24000;
    settings.channels = 1;
    settings.bitRate = 48000;
    settings.metering = true;
    return settings;
}

// Gives "<service raw value> call"; used when no calendar meeting is going on to lend its title.
QString callTitle(const DetectedCall& call) { return call.service.rawValue() + QStringLiteral(" call"); }

} // namespace

// The UUID without braces, in upper case; folderOf() and the log lines both need this one
// spelling.
QString canonicalId(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QString MeetingController::originName(Origin origin) {
    switch (origin) {
    case Origin::manual: return QStringLiteral("manual");
    case Origin::detected: return QStringLiteral("detected");
    case Origin::calendar: return QStringLiteral("calendar");
    }
    return {};
}

// m_pending is read from disk here, before start(), so pendingCount is valid from construction on.
MeetingController::MeetingController(Ports ports, QObject* parent)
    : QObject(parent), m_ports(ports), m_pending(PendingMeeting::all(ports.paths)) {
    QPointer<MeetingController> weak(this);
    m_ports.session.addObserver([weak] {
        if (MeetingController* self = weak.data()) self->retryPending();
    });
    m_ports.panel.onAction = [weak](const island::Action& action) {
        if (MeetingController* self = weak.data()) self->handle(action);
    };
}

MeetingController::~MeetingController() = default;

QString MeetingController::phaseName() const {
    switch (m_phase.kind) {
    case Phase::idle: return QStringLiteral("idle");
    case Phase::recording: return QStringLiteral("recording");
    case Phase::finishing: return QStringLiteral("finishing");
    }
    return {};
}

// Only the constructor's hooks exist until this runs. Recovery of interrupted folders runs before
// the first delivery attempt.
void MeetingController::start() {
    QPointer<MeetingController> weak(this);
    m_ports.detector.currentMeeting = [weak]() -> std::optional<Meeting> {
        const MeetingController* self = weak.data();
        if (!self) return std::nullopt;
        return self->m_ports.calendar.current(self->m_ports.clock.now());
    };
    m_ports.detector.onChange = [weak](const std::optional<DetectedCall>& call) {
        if (MeetingController* self = weak.data()) self->callChanged(call);
    };
    // The detector starts only when the preference is on; setDetectCalls() can start or stop it
    // later.
    if (MeetingSettings::detectCalls(m_ports.preferences)) m_ports.detector.start();
    m_calendarTimer = m_ports.scheduler.every(calendarInterval, [this] { checkCalendar(); });
    m_retryTimer = m_ports.scheduler.every(retryInterval, [this] { retryPending(); });
    recoverInterrupted();
    retryPending();
}

// MARK: triggers

void MeetingController::callChanged(const std::optional<DetectedCall>& call) {
    if (call) {
        // While recording, a call only sets m_sawCall, which arms the automatic stop for when the
        // call later ends.
        if (m_phase.kind == Phase::recording) {
            m_sawCall = true;
            return;
        }
        // A call the user dismissed is ignored until some call-ended update resets
        // m_dismissedCall.
        if (m_dismissedCall == call->bundleID) return;
        const std::optional<Meeting> meeting = m_ports.calendar.current(m_ports.clock.now());
        // With auto-record off, the user gets a prompt. It carries the current calendar meeting's
        // title when there is one, and a subtitle such as "<service> · <app name>".
        if (!m_ports.preferences.boolValue(PreferenceKey::meetingsAutoRecord)) {
            m_ports.panel.show(island::Prompt{
                *call, meeting ? std::optional(meeting->title) : std::nullopt,
                call->service.rawValue() + QStringLiteral(" · ") + call->appName});
            return;
        }
        begin(meeting ? meeting->title : callTitle(*call), Origin::detected,
              meeting ? std::optional(meeting->id) : std::nullopt);
        m_sawCall = true;
        return;
    }

    m_dismissedCall.reset();
    // Only recordings not started manually stop when a call ends, and only if a call was seen
    // during them. A manual recording keeps running after the call.
    if (m_phase.kind == Phase::recording && (!m_recording || m_recording->origin != Origin::manual) && m_sawCall) {
        Log::write(QStringLiteral("meeting: call ended, stopping"));
        stop();
        return;
    }
    // With no call left, a prompt still on the panel is hidden at once.
    if (std::holds_alternative<island::Prompt>(m_ports.panel.model().state())) m_ports.panel.hide(Duration::zero());
}

void MeetingController::checkCalendar() {
    // The calendar is refreshed on every check, even when reminders are off or a recording runs.
    m_ports.calendar.refresh();
    if (!MeetingSettings::remindFromCalendar(m_ports.preferences) || m_phase.kind == Phase::recording) return;

    const QDateTime now = m_ports.clock.now();
    const QList<Meeting>& meetings = m_ports.calendar.meetings();
    const auto due = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& meeting) {
        const qint64 ahead = now.msecsTo(meeting.start);
        // Due means: it has a link, it was not offered before, and it starts between 3 minutes ago
        // and 1 minute ahead, i.e. ahead in [-180000, 60000] ms. Only the first due meeting in the
        // list is taken per check.
        return meeting.link && !m_offered.contains(meeting.id) && ahead >= -180'000 && ahead <= 60'000;
    });
    if (due == meetings.end()) return;
    // Marked as offered before the prompt check, so a reminder skipped because another prompt was
    // showing is never offered again.
    m_offered.insert(due->id);
    if (std::holds_alternative<island::Prompt>(m_ports.panel.model().state())) return;

    // Rounded up: 45 s ahead gives ceil(0.75) = 1, so "Starts in 1 min". 30 s late gives
    // ceil(-0.5) = 0, and 0 < 1 gives "Started · …".
    const auto minutes = static_cast<long long>(std::ceil(double(now.msecsTo(due->start)) / 60'000.0));
    const std::optional<MeetingService> service = MeetingService::fromLink(*due->link);
    const QString name = service ? service->rawValue() : QStringLiteral("Meeting");
    const QString subtitle = minutes < 1 ? QStringLiteral("Started · ") + name
                                         : QStringLiteral("Starts in %1 min · ").arg(minutes) + name;
    m_ports.panel.show(island::Prompt{*due, due->title, subtitle});
    m_ports.panel.hide(reminderDuration);
}

void MeetingController::handle(const island::Action& action) {
    std::visit(Overloaded{
                   [this](const island::Record& record) {
                       // A Record action for a detected call records it the same way as
                       // auto-record does. A Record action for a calendar meeting goes through
                       // recordForUpcoming().
                       if (const auto* call = std::get_if<DetectedCall>(&record.kind)) {
                           const std::optional<Meeting> meeting = m_ports.calendar.current(m_ports.clock.now());
                           begin(meeting ? meeting->title : callTitle(*call), Origin::detected,
                                 meeting ? std::optional(meeting->id) : std::nullopt);
                           m_sawCall = true;
                       } else {
                           recordForUpcoming(std::get<Meeting>(record.kind));
                       }
                   },
                   [this](const island::Join& join) {
                       if (join.meeting.link) m_ports.workspace.openURL(*join.meeting.link);
                       recordForUpcoming(join.meeting);
                   },
                   [this](const island::Dismiss& dismiss) {
                       // Remembering the bundle ID keeps callChanged() from prompting again for
                       // the same ongoing call.
                       if (const auto* call = std::get_if<DetectedCall>(&dismiss.kind)) m_dismissedCall = call->bundleID;
                       m_ports.panel.hide(Duration::zero());
                   },
                   [this](const island::Stop&) { stop(); },
                   [this](const island::Discard&) { discardRecording(); },
                   [this](const island::Open&) {
                       m_ports.panel.hide(Duration::zero());
                       if (onOpenApp) onOpenApp();
                   },
                   [this](const island::Hide&) {
                       // While recording, the recording HUD must stay up, so Hide does nothing
                       // then.
                       if (m_phase.kind != Phase::recording) m_ports.panel.hide(Duration::zero());
                   },
               },
               action);
}

void MeetingController::recordForUpcoming(const Meeting& meeting) {
    begin(meeting.title, Origin::calendar, meeting.id);
    // m_sawCall starts from the detector's current debounced call. If none is reported yet, a
    // later call sets it in callChanged(), and the end of that call stops the recording.
    m_sawCall = callReported();
}

bool MeetingController::callReported() const { return m_ports.detector.debouncer().call.has_value(); }

void MeetingController::startManually(const std::optional<Meeting>& meeting) {
    const std::optional<Meeting> chosen = meeting ? meeting : m_ports.calendar.current(m_ports.clock.now());
    const std::optional<DetectedCall>& call = m_ports.detector.debouncer().call;
    // The meeting link is opened only for a meeting not in progress when no call is detected yet,
    // i.e. one the user is about to join.
    if (chosen && chosen->link) {
        const QDateTime now = m_ports.clock.now();
        const bool inProgress = now >= chosen->start && now < chosen->end;
        if (!inProgress && !call) m_ports.workspace.openURL(*chosen->link);
    }
    // The title falls back from the chosen meeting, to the detected call, to "Meeting". The origin
    // is calendar only when a meeting was chosen.
    const QString title = chosen ? chosen->title : call ? callTitle(*call) : QStringLiteral("Meeting");
    begin(title, chosen ? Origin::calendar : Origin::manual, chosen ? std::optional(chosen->id) : std::nullopt);
    m_sawCall = callReported();
}

void MeetingController::setDetectCalls(bool on) {
    m_ports.preferences.setValue(PreferenceKey::meetingsDetect, on);
    if (on)
        m_ports.detector.start();
    else
        m_ports.detector.stop();
}

// MARK: the recording

void MeetingController::begin(const QString& title, Origin origin, const std::optional<QString>& meetingID) {
    // Only a running recording blocks a new one; a new recording can begin while a previous one is
    // still finishing.
    if (m_phase.kind == Phase::recording) return;

    const QUuid id = QUuid::createUuid();
    const QString folder = folderOf(id);
    // A folder that cannot be made shows up as recorders that fail to start.
    PendingMeeting::makeFolder(m_ports.paths, id);
    const QDir dir(folder);

    // Only authorized access gives a microphone track. notDetermined asks in the background and
    // this recording continues without the microphone; denied and restricted record system audio
    // only.
    switch (m_ports.microphone.authorization()) {
    case Microphone::Authorization::authorized: {
        AudioRecorderFactory::Creation creation =
            m_ports.recorders.create(dir.filePath(QStringLiteral("mic.aac")), micSettings());
        if (const auto* error = std::get_if<QString>(&creation)) {
            Log::write(QStringLiteral("meeting: mic failed ") + *error);
            break;
        }
        std::unique_ptr<AudioRecorder> recorder = std::move(std::get<std::unique_ptr<AudioRecorder>>(creation));
        // The recorder gets the four-hour limit as its own cap, too. If recordFor fails, m_mic
        // stays empty with nothing logged.
        if (recorder->recordFor(std::chrono::duration_cast<Duration>(recordingLimit))) {
            m_mic = std::move(recorder);
            m_micStartedAt = m_ports.clock.now();
        }
        break;
    }
    case Microphone::Authorization::notDetermined: startTask(askForMicrophone()); break;
    case Microphone::Authorization::denied:
    case Microphone::Authorization::restricted: break;
    }

    auto capture = std::make_unique<SystemAudioCapture>(m_ports.systemAudio.create(), m_ports.clock,
                                                        static_cast<std::int32_t>(m_ports.appInfo.processId()));
    // A capture failure is logged and leaves m_system empty; the recording continues if the
    // microphone started.
    if (const std::optional<CoreAudio::Failure> failure = capture->start(dir.filePath(QStringLiteral("system.aac"))))
        Log::write(QStringLiteral("meeting: system audio failed ") + failure->text());
    else
        m_system = std::move(capture);

    // With neither track running, the empty folder is removed and the user is told to check
    // microphone access.
    if (!m_mic && !m_system) {
        QDir(folder).removeRecursively();
        m_ports.panel.show(island::Message{QStringLiteral("Couldn't start recording — check Microphone access"), true});
        m_ports.panel.hide(messageDuration);
        return;
    }

    const QDateTime startedAt = m_ports.clock.now();
    m_recording = Recording{id, title, startedAt, origin, meetingID};
    // micStartedAt is empty when the microphone did not start, and systemStartedAt when system
    // audio did not, so recovery can tell which tracks exist.
    const Tracks tracks{title, startedAt, m_micStartedAt, m_system ? m_system->startedAt() : std::nullopt};
    // Written once and atomically: recovery must never read half a file.
    QSaveFile file(dir.filePath(QStringLiteral("tracks.json")));
    if (file.open(QIODevice::WriteOnly)) commitWhole(file, tracks.toJson());
    m_ports.preferences.setValue(PreferenceKey::meetingsSystemAudioAsked, true);
    setPhase(Phase::recordingSince(title, startedAt));
    const island::State hud = island::Recording{title, startedAt, m_system != nullptr, m_mic != nullptr};
    m_recordingHUD = hud;
    m_ports.panel.show(hud);
    // The HUD timer runs every tickInterval (100 ms) until endRecording() cancels it.
    m_hudTimer = m_ports.scheduler.every(tickInterval, [this] { tick(); });
    Log::write(QStringLiteral("meeting: recording %1 mic=%2 system=%3 origin=%4")
                   .arg(canonicalId(id), m_mic ? QStringLiteral("true") : QStringLiteral("false"),
                        m_system ? QStringLiteral("true") : QStringLiteral("false"), originName(origin)));
}

QCoro::Task<> MeetingController::askForMicrophone() {
    // The answer counts from the next recording on; this one goes on without.
    co_await m_ports.microphone.requestAccess();
}

void MeetingController::tick() {
    if (m_phase.kind != Phase::recording) return;
    float micLevel = 0.0f;
    if (m_mic) {
        m_mic->updateMeters();
        // Maps average power from -50…0 dB onto 0…1. For example, -20 dB gives (−20+50)/50 = 0.6,
        // and anything below -50 dB goes negative.
        const float level = std::min((m_mic->averagePower(0) + 50.0f) / 50.0f, 1.0f);
        micLevel = level > 0.0f ? level : 0.0f; // also a NaN power
    }
    // The HUD shows whichever source is louder.
    const float systemLevel = m_system ? m_system->peak() : 0.0f;
    m_ports.panel.model().push(std::max(micLevel, systemLevel));

    ++m_ticks;
    // At 100 ms ticks this re-shows the HUD about once a second. The limit check stops a recording
    // once 14 400 s have passed since the phase's start.
    if (m_ticks % 10 == 0 && m_recordingHUD) m_ports.panel.keepShowing(*m_recordingHUD);
    if (m_phase.since.secsTo(m_ports.clock.now()) >= recordingLimit.count()) stop();
}

// Requires m_recording to hold a value, as every caller checks first. Recorders are stopped before
// being released, so the tracks end properly.
MeetingController::Recording MeetingController::endRecording() {
    m_hudTimer.cancel();
    m_recordingHUD.reset();
    if (m_mic) m_mic->stop();
    if (m_system) m_system->stop();
    m_mic.reset();
    m_micStartedAt.reset();
    m_system.reset();
    return *std::exchange(m_recording, std::nullopt);
}

void MeetingController::stop() {
    if (m_phase.kind != Phase::recording || !m_recording) return;
    // Both track starts are read before endRecording() clears m_micStartedAt and m_system.
    const std::optional<QDateTime> micStart = m_micStartedAt;
    const std::optional<QDateTime> systemStart = m_system ? m_system->startedAt() : std::nullopt;
    const Recording recording = endRecording();

    // The finishing phase has no title or start, so recordingTitle and recordingSince read empty
    // while saving.
    setPhase(Phase{Phase::finishing, {}, {}});
    m_ports.panel.show(island::Working{QStringLiteral("Saving…")});
    startTask(finishRecording(folderOf(recording.id), recording.id, recording.title, recording.startedAt, micStart,
                              systemStart));
}

void MeetingController::interrupt() {
    if (m_phase.kind != Phase::recording || !m_recording) return;
    // The tracks end cleanly and "tracks.json" stays: recovery finishes it.
    const Recording recording = endRecording();
    setPhase(Phase{});
    m_ports.panel.hide(Duration::zero());
    Log::write(QStringLiteral("meeting: interrupted %1, saving it at the next launch").arg(canonicalId(recording.id)));
}

// Arguments are taken by value because the coroutine outlives the caller's recording. The duration
// is measured from the start to the moment of stopping.
QCoro::Task<> MeetingController::finishRecording(QString folder, QUuid id, QString title, QDateTime startedAt,
                                                 std::optional<QDateTime> micStart,
                                                 std::optional<QDateTime> systemStart) {
    QPointer<MeetingController> self(this);
    const double duration = double(startedAt.msecsTo(m_ports.clock.now())) / 1000.0;
    co_await finalize(folder, id, title, startedAt, micStart, systemStart, duration, false);
    // The controller may have been destroyed while finalize() ran; nothing of it may be touched
    // then.
    if (!self) co_return;
    // Reset only from finishing: if a new recording began during saving, its recording phase is
    // kept.
    if (m_phase.kind == Phase::finishing) setPhase(Phase{});
    retryPending();
}

void MeetingController::discardRecording() {
    if (m_phase.kind != Phase::recording || !m_recording) return;
    // The whole folder, tracks included, is deleted; nothing is kept for recovery.
    const QUuid id = endRecording().id;
    QDir(folderOf(id)).removeRecursively();
    setPhase(Phase{});
    m_ports.panel.show(island::Message{QStringLiteral("Recording discarded"), false});
    m_ports.panel.hide(messageDuration);
    Log::write(QStringLiteral("meeting: discarded ") + canonicalId(id));
}

// MARK: published state

void MeetingController::setPhase(Phase phase) {
    // Each setter emits its signal only on a real change, so observers need not filter duplicates.
    if (phase == m_phase) return;
    m_phase = std::move(phase);
    emit phaseChanged();
}

void MeetingController::setUploadProgress(std::optional<double> progress) {
    if (progress == m_uploadProgress) return;
    m_uploadProgress = progress;
    emit uploadProgressChanged();
}

void MeetingController::setLastError(std::optional<QString> error) {
    if (error == m_lastError) return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void MeetingController::refreshPending() {
    // Re-reads the pending folders from disk each time and signals only when the list differs.
    std::vector<PendingMeeting> pending = PendingMeeting::all(m_ports.paths);
    if (pending == m_pending) return;
    m_pending = std::move(pending);
    emit pendingChanged();
}

void MeetingController::showUnlessRecording(island::State state, std::optional<Duration> hideAfter) {
    // While recording, other messages are dropped so the recording HUD stays on the panel.
    if (m_phase.kind == Phase::recording) return;
    m_ports.panel.show(std::move(state));
    if (hideAfter) m_ports.panel.hide(*hideAfter);
}

QString MeetingController::folderOf(const QUuid& id) const { return PendingMeeting::folder(m_ports.paths, id); }

} // namespace tandemo
