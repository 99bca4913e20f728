/*
 * Drives a three-page setup window. It keeps snapshots of the microphone, accessibility,
 * globe-key, key-step and hotkey state, builds the page titles, details and button labels from
 * them, and emits changed() whenever any snapshot may have moved. The snapshots are taken at
 * construction and by refresh(). setWindowShown runs refresh() at once and then every
 * refreshInterval while the window is visible. Permission and calendar signals update parts of the
 * state between ticks. Permission requests run as coroutine tasks that check the controller still
 * exists before touching state. The system-audio button starts a short capture to a temporary
 * file, and a scheduled step stops it and deletes the file.
 */
#include "SetupWindowController.h"

#include "core/discovery/CalendarService.h"
#include "core/foundation/Async.h"
#include "core/meetings/SystemAudioCapture.h"
#include "core/permissions/Permissions.h"
#include "log/Log.h"
#include "platform/AppInfo.h"
#include "platform/Paths.h"
#include "platform/PlatformTerms.h"
#include "platform/SystemAudioSource.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace tandemo {

namespace {

// Asks the user to restart the applications named, or nothing when there are none.
QString restartSentence(const QStringList& names) {
    // Examples: ["A"] gives "A", ["A","B","C"] gives "A, B and C", and an empty list gives an
    // empty string, so accessibilityDetail appends nothing.
    if (names.isEmpty()) return {};
    const QString listed =
        names.size() == 1 ? names.first() : names.first(names.size() - 1).join(QStringLiteral(", ")) +
                                                QStringLiteral(" and ") + names.last();
    return QStringLiteral("Restart ") + listed + QStringLiteral(" once so Tandemo can paste there.");
}

} // namespace

GlobeKey globeKeyUsage(const Preferences& preferences) {
    // A missing value, or one that is not an integer, reads as emoji. 0 to 3 map to the cases in
    // order, and any other integer reads as unknown.
    const auto stored = preferences.foreignValue(QStringLiteral("com.apple.HIToolbox"), QStringLiteral("AppleFnUsageType"));
    const qint64* value = stored ? std::get_if<qint64>(&*stored) : nullptr;
    if (!value) return GlobeKey::emoji;
    switch (*value) {
    case 0: return GlobeKey::doNothing;
    case 1: return GlobeKey::changeInputSource;
    case 2: return GlobeKey::emoji;
    case 3: return GlobeKey::dictation;
    default: return GlobeKey::unknown;
    }
}

SetupWindowController::SetupWindowController(Ports ports, QObject* parent)
    : QObject(parent), m_ports(std::move(ports)),
      m_systemAudioAsked(m_ports.preferences.boolValue(PreferenceKey::meetingsSystemAudioAsked)),
      m_microphone(m_ports.microphone.authorization()), m_accessibility(m_ports.permissions.accessibility()),
      m_globeKey(globeKeyUsage(m_ports.preferences)), m_key(HotkeyChoice::current(m_ports.preferences, m_ports.terms)) {
    // readKeyStep uses keyName(), which depends on m_key, so it runs only after the initializer
    // list has set m_key.
    readKeyStep();
    connect(&m_ports.permissions, &Permissions::didChange, this, [this] {
        m_accessibility = m_ports.permissions.accessibility();
        m_applicationsToRestart = m_ports.permissions.applicationsToRestart();
        emit changed();
    });
    connect(&m_ports.calendar, &CalendarService::accessChanged, this, &SetupWindowController::changed);
}

SetupWindowController::~SetupWindowController() {
    // Stops a system-audio check that is still recording, so the capture does not outlive the
    // controller.
    if (m_check) m_check->stop();
}

void SetupWindowController::refresh() {
    m_microphone = m_ports.microphone.authorization();
    m_accessibility = m_ports.permissions.accessibility();
    m_applicationsToRestart = m_ports.permissions.applicationsToRestart();
    m_globeKey = globeKeyUsage(m_ports.preferences);
    m_key = HotkeyChoice::current(m_ports.preferences, m_ports.terms);
    readKeyStep();
    emit changed();
}

void SetupWindowController::readKeyStep() {
    // Without a keyAccess port there is no key step, and the globe-key title, detail and settings
    // action fall back to the built-in text.
    m_keyStep = m_ports.keyAccess ? m_ports.keyAccess->step(keyName()) : std::nullopt;
}

void SetupWindowController::setWindowShown(bool shown) {
    if (!shown) {
        // Hiding the window stops the periodic refresh. Showing it again while the timer is
        // already active neither refreshes nor restarts it.
        m_refresh.cancel();
        return;
    }
    if (m_refresh.isActive()) return;
    // Refreshes immediately so a newly shown window does not display stale state until the first
    // tick.
    refresh();
    m_refresh = m_ports.scheduler.every(refreshInterval, [this] { refresh(); });
}

QString SetupWindowController::keyName() const { return m_key.shortName(m_ports.terms); }

QString SetupWindowController::pageTitle() const {
    // Any page value other than dictation or tryIt reads as the meetings page.
    switch (Page(m_page)) {
    case Page::dictation: return QStringLiteral("Dictate anywhere");
    case Page::tryIt: return QStringLiteral("Give it a go");
    default: return QStringLiteral("Transcribe meetings");
    }
}

QString SetupWindowController::subtitle() const {
    switch (Page(m_page)) {
    case Page::dictation:
        return QStringLiteral("Hold ") + keyName() +
               QStringLiteral(", speak, and let go. Tandemo cleans it up and types it where your cursor is.");
    case Page::tryIt:
        return QStringLiteral("Double-tap ") + keyName() +
               QStringLiteral(" to keep talking hands-free, and tap it again to stop.");
    default:
        return QStringLiteral("Tandemo notices Zoom, Meet, Teams, Slack and FaceTime calls and offers to "
                              "transcribe them — your side and theirs.");
    }
}

QString SetupWindowController::microphoneButton() const {
    // Only an undecided authorization is labelled "Allow". Every other state, granted or refused,
    // is labelled "Open Settings".
    return m_microphone == Microphone::Authorization::notDetermined ? QStringLiteral("Allow")
                                                                    : QStringLiteral("Open Settings");
}

QString SetupWindowController::accessibilityDetail() const {
    const QString detail =
        QStringLiteral("To notice ") + keyName() + QStringLiteral(" while you're in another app, and to paste the text there.");
    const QString restart = restartSentence(m_applicationsToRestart);
    return restart.isEmpty() ? detail : detail + QLatin1Char(' ') + restart;
}

QString SetupWindowController::globeKeyTitle() const {
    // A step supplied by keyAccess replaces the built-in globe-key wording.
    if (m_keyStep) return m_keyStep->title;
    return m_ports.terms.text(PlatformTerm::globeKey) + QStringLiteral(" key does nothing else");
}

QString SetupWindowController::globeKeyDetail() const {
    if (m_keyStep) return m_keyStep->detail;
    const QString key = m_ports.terms.text(PlatformTerm::globeKey);
    return QStringLiteral("Set “Press ") + key + QStringLiteral(" key to” to “Do Nothing”, or ") +
           m_ports.terms.text(PlatformTerm::operatingSystem) + QStringLiteral(" opens emoji or its own dictation too.");
}

bool SetupWindowController::calendarDone() const { return m_ports.calendar.access() == CalendarAccess::fullAccess; }

QString SetupWindowController::calendarDetail() const {
    return QStringLiteral("To offer transcribing meetings as they start and name them. Uses your accounts in ") +
           m_ports.terms.text(PlatformTerm::internetAccounts) + QStringLiteral(" (Google, Microsoft 365, iCloud).");
}

QString SetupWindowController::systemAudioDetail() const {
    return QStringLiteral("To hear the other people on the call. If you said no, turn Tandemo on under ") +
           m_ports.terms.text(PlatformTerm::systemAudioSettings) + QStringLiteral(".");
}

QString SetupWindowController::calendarButton() const {
    return m_ports.calendar.access() == CalendarAccess::notDetermined ? QStringLiteral("Connect")
                                                                      : QStringLiteral("Open Settings");
}

QString SetupWindowController::tryPlaceholder() const {
    return QStringLiteral("Click here, hold ") + keyName() + QStringLiteral(" and say something…");
}

void SetupWindowController::setTryText(const QString& text) {
    // Writing back the same text emits nothing, so a view that echoes the text does not set off
    // another changed().
    if (text == m_tryText) return;
    m_tryText = text;
    emit changed();
}

void SetupWindowController::go(int step) {
    const int next = m_page + step;
    // A step that would leave the range dictation…meetings is ignored; for example, go(1) on the
    // last page changes nothing.
    if (next < int(Page::dictation) || next > int(Page::meetings)) return;
    m_page = next;
    emit changed();
}

void SetupWindowController::allowMicrophone() { startTask(requestMicrophone()); }

QCoro::Task<> SetupWindowController::requestMicrophone() {
    QPointer<SetupWindowController> self(this);
    co_await m_ports.permissions.requestMicrophone();
    // The controller may be gone once the request finishes. In that case no member is read or
    // written.
    if (!self) co_return;
    m_microphone = m_ports.microphone.authorization();
    emit changed();
}

void SetupWindowController::openAccessibilitySettings() {
    m_ports.permissions.requestAccessibility();
    m_ports.permissions.openSettings(Permissions::accessibilityAnchor);
}

void SetupWindowController::openKeyboardSettings() {
    // m_keyStep is set only when keyAccess exists (see readKeyStep), so dereferencing keyAccess
    // here depends on that order.
    if (m_keyStep) m_ports.keyAccess->openSettings();
    else m_ports.permissions.openKeyboardSettings();
}

void SetupWindowController::connectCalendar() { startTask(connectCalendarTask()); }

QCoro::Task<> SetupWindowController::connectCalendarTask() {
    QPointer<SetupWindowController> self(this);
    co_await m_ports.calendar.connect();
    // Emits through the guarded pointer because the controller may have been destroyed while the
    // calendar connected.
    if (self) emit self->changed();
}

void SetupWindowController::allowSystemAudio() {
    askForSystemAudio();
    // The asked flag is set even when the check failed to start and the settings page was opened
    // instead.
    m_systemAudioAsked = true;
    emit changed();
}

void SetupWindowController::resetAccessibility() { m_ports.permissions.resetAccessibility(); }

void SetupWindowController::relaunch() { m_ports.permissions.relaunch(); }

void SetupWindowController::askForSystemAudio() {
    // The preference is stored first, so the question counts as asked across launches whatever
    // happens to the check.
    m_ports.preferences.setValue(PreferenceKey::meetingsSystemAudioAsked, true);
    // A check still running from an earlier press ends now.
    m_checkEnd.cancel();
    // The old capture stops before a new one is made, because both would write to the same
    // temporary path.
    if (m_check) m_check->stop();
    const QString path = QDir(m_ports.paths.temporary()).filePath(QStringLiteral("tandemo-audio-check.aac"));
    m_check = std::make_unique<SystemAudioCapture>(m_ports.systemAudio.create(), m_ports.clock,
                                                   static_cast<std::int32_t>(m_ports.appInfo.processId()));
    // start() returns a failure only when the capture could not begin. The capture is then dropped
    // and screen-capture settings are opened instead.
    if (const auto failure = m_check->start(path)) {
        Log::write(QStringLiteral("meeting: system audio check failed ") + failure->text());
        m_check.reset();
        m_ports.permissions.openSettings(Permissions::screenCaptureAnchor);
        return;
    }
    // After systemAudioCheckLength the capture is stopped, released and its file deleted. A later
    // press cancels this step before replacing m_check.
    m_checkEnd = m_ports.scheduler.after(systemAudioCheckLength, [this, path] {
        m_check->stop();
        m_check.reset();
        QFile::remove(path);
    });
}

} // namespace tandemo
