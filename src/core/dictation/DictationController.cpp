/*
 * Drives a dictation take from key press to inserted text through three phases: idle, recording
 * and processing. HotkeyMonitor callbacks feed pressed, released, otherKey and escape, which
 * choose between the hold, tap and hands-free modes. finish stops the Recorder, and send uploads
 * the file through DictationService before Inserter places the text. A failed upload goes to
 * FailedTake for retry, and an escaped take waits in m_cancelledTake for the pill's undo offer.
 * Each timer and asynchronous callback captures a QPointer and does nothing once the controller is
 * gone.
 */
#include "DictationController.h"

#include "Sounds.h"
#include "core/foundation/Async.h"
#include "core/permissions/Permissions.h"
#include "core/service/DictationAPI.h"
#include "core/service/SessionStore.h"
#include "log/Log.h"
#include "platform/AudioRecorder.h"
#include "platform/KeySynth.h"
#include "platform/Microphone.h"
#include "platform/Paths.h"
#include "platform/PlatformTerms.h"
#include "platform/Preferences.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tandemo {

namespace {


// Pill texts and how long each stays.
constexpr Duration shortError{1800};
constexpr Duration signInError{2500};
constexpr Duration serviceError{2800};
constexpr Duration cancelledNote{900};
constexpr Duration copiedNote{2200};
constexpr Duration noAccessibilityNote{3000};

} // namespace

DictationController::DictationController(SessionStore& session, DictationService& service, Permissions& permissions,
                                         Sounds& sounds, Ports ports, QObject* parent)
    : QObject(parent),
      m_session(session),
      m_service(service),
      m_permissions(permissions),
      m_sounds(sounds),
      m_ports(ports),
      m_hotkey(ports.keyEvents, ports.preferences, ports.terms),
      m_recorder(ports.recorders, ports.paths, ports.clock, ports.scheduler),
      m_pill({ports.pillPanel, ports.screens, ports.workspace, ports.preferences, ports.terms, ports.scheduler}),
      m_inserter({ports.accessibility, ports.pasteboard, ports.keySynth, ports.workspace, permissions,
                  ports.scheduler}),
      m_failedTake(ports.paths, ports.preferences, ports.clock),
      m_pressedAt(QDateTime::fromMSecsSinceEpoch(0)),
      m_lastTrusted(permissions.accessibility()) {
    // refreshSignedIn looks the cookie up again on each session change rather than reading it from
    // the notification.
    QPointer<DictationController> self(this);
    m_session.addObserver([self] {
        if (self) self->refreshSignedIn();
    });
    // load also clears a take older than FailedTake::maximumAge, so a stale file from an earlier
    // run is removed here and the flag starts false.
    m_hasFailedTake = m_failedTake.load().has_value();
}

DictationController::~DictationController() = default;

void DictationController::start() {
    Log::write(QStringLiteral("launch %1 AXIsProcessTrusted=%2 accessibility=%3")
                   .arg(m_ports.paths.executable(), describe(PreferenceValue(m_permissions.isProcessTrusted())),
                        describe(PreferenceValue(m_permissions.accessibility()))));
    m_inserter.prepareApplications();

    QPointer<DictationController> self(this);
    m_hotkey.onPress = [self] {
        if (self) self->pressed();
    };
    m_hotkey.onRelease = [self] {
        if (self) self->released();
    };
    m_hotkey.onOtherKey = [self] {
        if (self) self->otherKey();
    };
    m_hotkey.onEscape = [self] {
        if (self) self->escape();
    };
    // install removes any earlier monitors first, so start, checkTrust and dictationKeyChanged can
    // each call it without doubling events.
    m_hotkey.install();

    // A take that reaches the recorder's limit is finished and sent as if the key had been
    // released.
    m_recorder.onLimitReached = [self] {
        if (self) self->finish();
    };

    m_permissions.startObserving();
    connect(&m_permissions, &Permissions::didChange, this, &DictationController::checkTrust);
    // Both the didChange signal and this poll call checkTrust, which acts only when trust differs
    // from m_lastTrusted, so a change seen twice is handled once.
    m_trustTimer = m_ports.scheduler.every(trustInterval, [self] {
        if (self) self->checkTrust();
    });
    refreshSignedIn();
}

// Idle starts a take and processing ignores the press; a press while recording steers the mode,
// and in handsFree it ends the take.
void DictationController::pressed() {
    switch (m_phase) {
    case Phase::idle: begin(); return;
    case Phase::processing: return;
    case Phase::recording: break;
    }
    switch (m_mode) {
    case Mode::hold: return;
    case Mode::pendingTap:
        // A second press within the double-tap window: hands-free.
        maskKeyTap();
        m_tapWindow.cancel();
        m_mode = Mode::handsFree;
        m_pill.show(PillModel::Phase::recording(true));
        return;
    case Mode::handsFree:
        maskKeyTap();
        finish();
        return;
    }
}

void DictationController::maskKeyTap() { m_ports.keySynth.maskModifierTap(); }

void DictationController::begin() {
    // Recording starts only when the microphone is authorized; denied or restricted shows a
    // message and asks the owner to open setup.
    switch (m_ports.microphone.authorization()) {
    case Microphone::Authorization::authorized: break;
    case Microphone::Authorization::denied:
    case Microphone::Authorization::restricted:
        showMessage(QStringLiteral("Allow the microphone to dictate"), true, shortError);
        if (onNeedsSetup) onNeedsSetup();
        return;
    case Microphone::Authorization::notDetermined:
        // Only asks; the user presses again once access is decided.
        startTask(askForMicrophone());
        return;
    }

    if (m_recorder.start()) {
        showMessage(QStringLiteral("Couldn't start the microphone"), true, shortError);
        return;
    }
    m_mode = Mode::hold;
    // released measures the hold from this moment to tell a hold from a tap.
    m_pressedAt = m_ports.clock.now();
    setPhase(Phase::recording);
    maskKeyTap();
    endUndoOffer();
    m_inserter.prepareFrontmostApp();
    m_pill.show(PillModel::Phase::recording(false));
    QPointer<DictationController> self(this);
    // Every levelInterval (50 ms) the meter feeds the pill's level display until finish, escape,
    // setAside or cancel stops the timer.
    m_levelTimer = m_ports.scheduler.every(levelInterval, [self] {
        if (self) self->sampleLevel();
    });
    // The sign-in check runs alongside the recording, so recording starts without waiting on the
    // cookie lookup.
    startTask(checkSignInAtStart());
}

QCoro::Task<> DictationController::askForMicrophone() { co_await m_permissions.requestMicrophone(); }

void DictationController::sampleLevel() {
    qreal level = 0;
    if (AudioRecorder* recorder = m_recorder.audioRecorder(); recorder && recorder->isRecording()) {
        recorder->updateMeters();
        const float power = recorder->averagePower(0);
        // Maps power linearly from -50..0 onto 0..1: -25 gives 0.5, -60 clamps to 0, and NaN or no
        // active recorder gives 0.
        level = std::isnan(power) ? 0.0 : std::clamp((power + 50.0) / 50.0, 0.0, 1.0);
    }
    m_pill.model().push(level);
}

QCoro::Task<> DictationController::checkSignInAtStart() {
    QPointer<DictationController> self(this);
    const auto cookie = co_await m_session.sessionCookie();
    if (!self) co_return;
    setSignedIn(cookie.has_value());
    // A cookie, or a take that already ended while the lookup waited, leaves things as they are;
    // only a take still recording without sign-in is dropped.
    if (cookie || m_phase != Phase::recording) co_return;
    cancel();
    showMessage(QStringLiteral("Sign in to Tandemo to dictate"), true, signInError);
    if (onNeedsSignIn) onNeedsSignIn();
}

void DictationController::released() {
    if (m_phase != Phase::recording || m_mode != Mode::hold) return;
    // Holding for at least tapThreshold (300 ms) is a hold and sends the take. A shorter press is
    // a tap that waits doubleTapWindow from the release: released after 120 ms, a second press
    // before 520 ms turns it hands-free.
    if (m_pressedAt.msecsTo(m_ports.clock.now()) >= tapThreshold.count()) {
        finish();
        return;
    }
    m_mode = Mode::pendingTap;
    QPointer<DictationController> self(this);
    m_tapWindow = m_ports.scheduler.after(doubleTapWindow, [self] {
        auto* owner = self.data();
        // No second press came within the window, so the single tap is not a dictation and its
        // recording is discarded.
        if (owner && owner->m_phase == Phase::recording && owner->m_mode == Mode::pendingTap) owner->cancel();
    });
}

void DictationController::otherKey() {
    // Another key during a hold or a pending tap makes the press a chord, so the take is dropped;
    // hands-free takes ignore other keys.
    if (m_phase == Phase::recording && m_mode != Mode::handsFree) cancel();
}

void DictationController::escape() {
    if (m_phase != Phase::recording) return;
    m_levelTimer.cancel();
    m_tapWindow.cancel();
    // Without a file from stop, the user gets only a Cancelled note. With a file, the take is kept
    // for cancelledLifetime (600,000 ms) and offered for undo for undoTime (5,000 ms).
    const auto file = m_recorder.stop();
    // The undo offer begins before the recording ends, so that the take never
    // looks finished in between.
    if (file) {
        keepCancelled(*file);
        offerUndo();
    }
    setPhase(Phase::idle);
    m_sounds.play(Sounds::Effect::cancel);
    if (!file) {
        showMessage(QStringLiteral("Cancelled"), false, cancelledNote);
        return;
    }
    QPointer<DictationController> self(this);
    PillModel& model = m_pill.model();
    // Undo on the pill sends the take, and dismissing it deletes the file at once instead of
    // waiting for the expiry.
    model.onUndo = [self] {
        if (self) self->undoCancel();
    };
    model.onDismiss = [self] {
        if (!self) return;
        self->discardCancelled();
        self->m_pill.hide(Duration::zero());
    };
    // The pill counts down in seconds: 5,000 ms becomes 5.0.
    model.setUndoSeconds(std::chrono::duration<qreal>(undoTime).count());
    m_pill.show(PillModel::Phase::undo(QStringLiteral("Cancelled")));
    m_pill.hide(undoTime);
}

void DictationController::finish() {
    if (m_phase != Phase::recording) return;
    m_levelTimer.cancel();
    m_tapWindow.cancel();
    const auto file = m_recorder.stop();
    // When stop yields no file, the take ends silently with the pill hidden and no message.
    if (!file) {
        setPhase(Phase::idle);
        m_pill.hide(Duration::zero());
        return;
    }
    setPhase(Phase::processing);
    m_pill.show(PillModel::Phase::processing());
    // Each finished take gets a fresh identifier; only a retried failed take reuses its first one.
    startSending(*file, QUuid::createUuid());
}

void DictationController::setAside() {
    if (m_phase != Phase::recording) return;
    if (m_mode == Mode::pendingTap) return cancel();
    m_levelTimer.cancel();
    m_tapWindow.cancel();
    const auto file = m_recorder.stop();
    setPhase(Phase::idle);
    m_pill.hide(Duration::zero());
    if (!file) return;
    m_failedTake.keep(*file, QUuid::createUuid());
    setHasFailedTake(true);
    Log::write(QStringLiteral("dictation: take kept for retry"));
}

void DictationController::cancel() {
    m_levelTimer.cancel();
    m_tapWindow.cancel();
    m_recorder.cancel();
    setPhase(Phase::idle);
    m_pill.hide(Duration::zero());
}

void DictationController::keepCancelled(const QString& file) {
    // Any earlier cancelled take is deleted first, so at most one is held and only its expiry
    // timer runs.
    discardCancelled();
    m_cancelledTake = file;
    setHasCancelledTake(true);
    QPointer<DictationController> self(this);
    m_cancelledExpiry = m_ports.scheduler.after(cancelledLifetime, [self] {
        if (self) self->discardCancelled();
    });
}

void DictationController::discardCancelled() {
    m_cancelledExpiry.cancel();
    if (m_cancelledTake) QFile::remove(*m_cancelledTake);
    m_cancelledTake.reset();
    setHasCancelledTake(false);
    endUndoOffer();
}

void DictationController::offerUndo() {
    m_offeringUndo = true;
    QPointer<DictationController> self(this);
    m_undoOffer = m_ports.scheduler.after(undoTime, [self] {
        if (self) self->endUndoOffer();
    });
    updateBusy();
}

// Ending the offer may drop busy; begin also calls this, so a new take ends an old undo offer.
void DictationController::endUndoOffer() {
    m_undoOffer.cancel();
    m_offeringUndo = false;
    updateBusy();
}

void DictationController::undoCancel() {
    if (m_phase != Phase::idle || !m_cancelledTake) return;
    m_cancelledExpiry.cancel();
    // Moving the path out of m_cancelledTake before sending keeps a later discardCancelled, such
    // as the pill's dismiss or the expiry, from deleting the file being uploaded.
    const QString file = *std::exchange(m_cancelledTake, std::nullopt);
    setHasCancelledTake(false);
    setPhase(Phase::processing);
    // The phase is already processing here, so ending the offer keeps busy true.
    endUndoOffer();
    m_pill.show(PillModel::Phase::processing());
    startSending(file, QUuid::createUuid());
}

void DictationController::retryFailedTake() {
    if (m_phase != Phase::idle) return;
    const auto take = m_failedTake.load();
    if (!take) return;
    setPhase(Phase::processing);
    m_pill.show(PillModel::Phase::processing());
    startSending(take->file, take->id);
}

void DictationController::startSending(QString file, QUuid id) { startTask(send(std::move(file), id)); }

// The file is read whole before the first suspension. After each co_await, the QPointer check ends
// the coroutine if the controller was destroyed meanwhile.
QCoro::Task<> DictationController::send(QString file, QUuid id) {
    QPointer<DictationController> self(this);
    QFile recording(file);
    if (!recording.open(QIODevice::ReadOnly)) {
        showMessage(QStringLiteral("Couldn't read the recording"), true, shortError);
        setPhase(Phase::idle);
        co_return;
    }
    QByteArray audio = recording.readAll();
    recording.close();

    const auto cookie = co_await m_session.sessionCookie();
    if (!self) co_return;
    if (!cookie) {
        setSignedIn(false);
        showFailure(DictationError::signedOut(), file, id);
        co_return;
    }
    setSignedIn(true);

    DictationOutcome outcome;
    // An upload that throws, rather than returning a DictationError, keeps the take for retry
    // under the same identifier.
    try {
        outcome = co_await m_service.upload(*cookie, id, std::move(audio));
    } catch (...) {
        if (!self) co_return;
        m_failedTake.keep(file, id);
        setHasFailedTake(m_failedTake.load().has_value());
        showMessage(QStringLiteral("Couldn't transcribe that"), true, shortError);
        setPhase(Phase::idle);
        co_return;
    }
    if (!self) co_return;

    if (const auto* error = std::get_if<DictationError>(&outcome)) {
        showFailure(*error, file, id);
        co_return;
    }

    // Success deletes the recording; when it was the kept failed take, the store is cleared and
    // hasFailedTake drops.
    m_failedTake.discard(file);
    setHasFailedTake(m_failedTake.load().has_value());
    const QString text = std::get<DictationResult>(outcome).text.trimmed();
    // The transcript is trimmed, so whitespace alone counts as no speech and leaves lastText
    // unchanged.
    if (text.isEmpty()) {
        showMessage(QStringLiteral("Didn't catch any speech"), true, shortError);
    } else {
        m_lastText = text;
        emit lastTextChanged();
        // Only a plain paste hides the pill at once; each other outcome leaves a note saying where
        // the text went.
        switch (m_inserter.insert(text)) {
        case Inserter::Outcome::pasted: m_pill.hide(Duration::zero()); break;
        case Inserter::Outcome::pastedFocusUnknown:
            showMessage(QStringLiteral("Pasted — also on the clipboard"), false, copiedNote);
            break;
        case Inserter::Outcome::copied:
            showMessage(QStringLiteral("Copied — paste with ") + m_ports.terms.text(PlatformTerm::pasteShortcut),
                        false, copiedNote);
            break;
        case Inserter::Outcome::copiedNoAccessibility:
            showMessage(QStringLiteral("Copied — allow Accessibility to paste automatically"), true,
                        noAccessibilityNote);
            if (onNeedsSetup) onNeedsSetup();
            break;
        }
    }
    setPhase(Phase::idle);
}

// keepsTake decides whether a retry makes sense: such errors move the take into FailedTake with
// its identifier, and any other error deletes it.
void DictationController::showFailure(const DictationError& error, const QString& file, const QUuid& id) {
    bool kept = false;
    if (error.keepsTake())
        kept = m_failedTake.keep(file, id);
    else
        m_failedTake.discard(file);
    setHasFailedTake(m_failedTake.load().has_value());
    // A take the store could not keep (a full disk) cannot be retried: no
    // message may promise that it was saved.
    if (error.keepsTake() && !kept)
        showMessage(QStringLiteral("Couldn't transcribe that"), true, shortError);
    else
        showMessage(error.userMessage(), true, serviceError);
    if (error.kind == DictationError::Kind::signedOut && onNeedsSignIn) onNeedsSignIn();
    setPhase(Phase::idle);
}

void DictationController::showMessage(const QString& text, bool isError, Duration hideAfter) {
    m_pill.show(PillModel::Phase::message(text, isError));
    m_pill.hide(hideAfter);
}

void DictationController::checkTrust() {
    const bool trusted = m_permissions.accessibility();
    if (trusted == m_lastTrusted) return;
    m_lastTrusted = trusted;
    Log::write(QStringLiteral("accessibility → %1 (AXIsProcessTrusted=%2)")
                   .arg(describe(PreferenceValue(trusted)),
                        describe(PreferenceValue(m_permissions.isProcessTrusted()))));
    // Other applications' keys reach a monitor installed while trusted.
    m_hotkey.install();
    m_inserter.prepareApplications();
    emit accessibilityChanged();
}

void DictationController::refreshSignedIn() { startTask(lookUpSignedIn()); }

void DictationController::dictationKeyChanged() { m_hotkey.install(); }

QCoro::Task<> DictationController::lookUpSignedIn() {
    QPointer<DictationController> self(this);
    const auto cookie = co_await m_session.sessionCookie();
    if (self) setSignedIn(cookie.has_value());
}

void DictationController::setPhase(Phase phase) {
    // A repeated phase emits nothing, so phaseChanged and busy updates fire only on real
    // transitions.
    if (phase == m_phase) return;
    m_phase = phase;
    // Escape cancels a take that records, and nothing else.
    m_hotkey.setEscapeWanted(phase == Phase::recording);
    emit phaseChanged();
    updateBusy();
}

void DictationController::updateBusy() {
    // Busy also covers an idle controller whose escaped take is still offered for undo.
    const bool busy = m_phase != Phase::idle || m_offeringUndo;
    if (busy == m_busy) return;
    m_busy = busy;
    emit busyChanged();
}

void DictationController::setSignedIn(bool signedIn) {
    // m_signedIn starts empty, so the first lookup always emits, whichever value it finds.
    if (m_signedIn == signedIn) return;
    m_signedIn = signedIn;
    emit signedInChanged();
}

void DictationController::setHasFailedTake(bool has) {
    if (has == m_hasFailedTake) return;
    m_hasFailedTake = has;
    emit hasFailedTakeChanged();
}

void DictationController::setHasCancelledTake(bool has) {
    if (has == m_hasCancelledTake) return;
    m_hasCancelledTake = has;
    emit hasCancelledTakeChanged();
}

} // namespace tandemo
