#pragma once

#include "core/foundation/Config.h"
#include "platform/Clock.h"
#include "platform/KeyAccess.h"
#include "platform/Microphone.h"
#include "platform/Preferences.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tandemo {

class AppInfo;
class CalendarService;
class Paths;
class Permissions;
class PlatformTerms;
class SystemAudioCapture;
class SystemAudioSourceFactory;

// What the keyboard's Globe (Fn) key does besides dictation, as the desktop's
// keyboard setting stores it.
enum class GlobeKey { doNothing = 0, changeInputSource = 1, emoji = 2, dictation = 3, unknown = -1 };
// The keyboard setting "AppleFnUsageType" of the "com.apple.HIToolbox" domain,
// read afresh: absent, or not an integer, counts as emoji.
GlobeKey globeKeyUsage(const Preferences& preferences);

// The setup assistant's state and steps: three pages that lead a new user
// through microphone access, accessibility trust, the Globe key, a box to try
// dictating, calendar access and system-audio access. Steps are advice, never
// gates. The view binds to the properties and calls the invokable methods.
// Main thread only.
class SetupWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString keyName READ keyName NOTIFY changed)
    Q_PROPERTY(bool showsGlobeKeyStep READ showsGlobeKeyStep NOTIFY changed)
    Q_PROPERTY(bool microphoneDone READ microphoneDone NOTIFY changed)
    Q_PROPERTY(QString microphoneButton READ microphoneButton NOTIFY changed)
    Q_PROPERTY(bool accessibilityDone READ accessibilityDone NOTIFY changed)
    Q_PROPERTY(QString accessibilityDetail READ accessibilityDetail NOTIFY changed)
    Q_PROPERTY(bool globeKeyDone READ globeKeyDone NOTIFY changed)
    Q_PROPERTY(QString globeKeyTitle READ globeKeyTitle NOTIFY changed)
    Q_PROPERTY(QString globeKeyDetail READ globeKeyDetail NOTIFY changed)
    Q_PROPERTY(bool calendarDone READ calendarDone NOTIFY changed)
    Q_PROPERTY(QString calendarDetail READ calendarDetail CONSTANT)
    Q_PROPERTY(QString calendarButton READ calendarButton NOTIFY changed)
    Q_PROPERTY(QString systemAudioDetail READ systemAudioDetail CONSTANT)
    Q_PROPERTY(bool systemAudioDone READ systemAudioDone NOTIFY changed)
    Q_PROPERTY(QString tryPlaceholder READ tryPlaceholder NOTIFY changed)
    Q_PROPERTY(bool showsTryWarning READ showsTryWarning NOTIFY changed)
    Q_PROPERTY(QString tryText READ tryText WRITE setTryText NOTIFY changed)
public:
    enum class Page { dictation = 0, tryIt = 1, meetings = 2 };
    Q_ENUM(Page)

    static constexpr Duration refreshInterval{1000};
    static constexpr Duration systemAudioCheckLength{1500};

    struct Ports {
        Permissions& permissions;
        const Microphone& microphone;
        CalendarService& calendar;
        Preferences& preferences;
        const PlatformTerms& terms;
        const AppInfo& appInfo;
        const Paths& paths;
        SystemAudioSourceFactory& systemAudio;
        const Clock& clock;
        Scheduler& scheduler;
        // Where the platform has a step for the dictation key to reach the
        // application, it takes the Globe key step's row; none: no such step.
        KeyAccess* keyAccess = nullptr;
    };

    explicit SetupWindowController(Ports ports, QObject* parent = nullptr);
    ~SetupWindowController() override;

    int page() const { return m_page; }
    QString pageTitle() const;
    QString subtitle() const;
    QString keyName() const;
    bool showsGlobeKeyStep() const { return m_keyStep || m_key == HotkeyChoice::fn; }
    bool microphoneDone() const { return m_microphone == Microphone::Authorization::authorized; }
    QString microphoneButton() const;
    bool accessibilityDone() const { return m_accessibility; }
    QString accessibilityDetail() const;
    bool globeKeyDone() const { return m_keyStep ? m_keyStep->done : m_globeKey == GlobeKey::doNothing; }
    QString globeKeyTitle() const;
    QString globeKeyDetail() const;
    bool calendarDone() const;
    QString calendarDetail() const;
    QString calendarButton() const;
    bool systemAudioDone() const { return m_systemAudioAsked; }
    QString systemAudioDetail() const;
    QString tryPlaceholder() const;
    bool showsTryWarning() const { return !microphoneDone() || !m_accessibility; }
    QString tryText() const { return m_tryText; }
    void setTryText(const QString& text);

    // Moves `step` pages (−1 back, +1 forward); nothing beyond the first or last page.
    Q_INVOKABLE void go(int step);
    // The steps' buttons.
    Q_INVOKABLE void allowMicrophone();
    Q_INVOKABLE void openAccessibilitySettings();
    Q_INVOKABLE void openKeyboardSettings();
    Q_INVOKABLE void connectCalendar();
    Q_INVOKABLE void allowSystemAudio();
    // The repair row under an untrusted accessibility step.
    Q_INVOKABLE void resetAccessibility();
    Q_INVOKABLE void relaunch();
    // "Done": the window closes; everything stays as it is for the next time.
    Q_INVOKABLE void finish() { emit doneRequested(); }

    // Re-reads microphone, accessibility (and the applications to restart for
    // it), Globe key, dictation key and its step.
    void refresh();
    // The window showed (true) or closed (false): the steps refresh every
    // second only while it can be seen, and at once when it shows.
    void setWindowShown(bool shown);

signals:
    void changed();
    void doneRequested();

private:
    void readKeyStep();
    QCoro::Task<> requestMicrophone();
    QCoro::Task<> connectCalendarTask();
    // Starts a short real capture, which is what makes the desktop ask for
    // system-audio access, and throws the recording away.
    void askForSystemAudio();

    Ports m_ports;
    int m_page = int(Page::dictation);
    bool m_systemAudioAsked = false;
    Microphone::Authorization m_microphone;
    bool m_accessibility = false;
    // Running applications that keep their fields out of reach until restarted.
    QStringList m_applicationsToRestart;
    GlobeKey m_globeKey;
    HotkeyChoice m_key;
    std::optional<KeyAccessStep> m_keyStep;
    QString m_tryText;
    ScheduledWork m_refresh;
    // The check capture and its end.
    std::unique_ptr<SystemAudioCapture> m_check;
    ScheduledWork m_checkEnd;
};

} // namespace tandemo
