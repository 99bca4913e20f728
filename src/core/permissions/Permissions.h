#pragma once

#include "platform/Clock.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QObject>
#include <QStringList>

#include <vector>

namespace tandemo {

class Accessibility;
class AppInfo;
class Application;
class Microphone;
class Paths;
class Workspace;

// The application's dealings with the desktop's privacy controls: accessibility
// trust, microphone access, the settings pages that grant them, and the repair
// actions for a stuck trust record.
class Permissions : public QObject {
    Q_OBJECT
public:
    // Settings panes and the anchors of their pages.
    static constexpr QLatin1String privacyPane{"com.apple.preference.security"};
    static constexpr QLatin1String keyboardPane{"com.apple.Keyboard-Settings.extension"};
    static constexpr QLatin1String microphoneAnchor{"Privacy_Microphone"};
    static constexpr QLatin1String accessibilityAnchor{"Privacy_Accessibility"};
    static constexpr QLatin1String calendarsAnchor{"Privacy_Calendars"};
    static constexpr QLatin1String screenCaptureAnchor{"Privacy_ScreenCapture"};

    // The trust record may settle only a while after the platform announces a
    // change, so didChange follows each announcement twice.
    static constexpr Duration firstNotificationDelay{300};
    static constexpr Duration secondNotificationDelay{1500};

    struct Ports {
        Accessibility& accessibility;
        Microphone& microphone;
        Workspace& workspace;
        Application& application;
        const AppInfo& appInfo;
        const Paths& paths;
        Scheduler& scheduler;
    };

    explicit Permissions(Ports ports, QObject* parent = nullptr);

    // Whether this process may use accessibility: the platform's answer, or
    // else whether a real accessibility call succeeds.
    bool accessibility() const;
    // The platform's own trust answer alone, for the log.
    bool isProcessTrusted() const;
    // The names of the running applications whose text fields stay out of
    // reach until they start again: they publish their accessibility tree only
    // if it was switched on when they started, and they did not. Empty while
    // accessibility is not granted (nothing switched it on yet).
    QStringList applicationsToRestart() const;
    // From now on, emits didChange 0.3 s and 1.5 s after every announcement of
    // a trust change. Each call adds another observer.
    void startObserving();
    // Opens the privacy settings page named by `anchor`.
    void openSettings(const QString& anchor);
    void openKeyboardSettings();
    // True when access is granted; asks when undecided; opens the microphone
    // settings page and answers false when access was refused.
    QCoro::Task<bool> requestMicrophone();
    // Shows the platform's request to grant accessibility.
    void requestAccessibility();
    // Resets the stored trust decision, asks again and opens the settings page.
    void resetAccessibility();
    // Arranges for the application to start again once this process has ended,
    // then asks it to quit.
    void relaunch();

    // The shell script that waits for process `pid` to end and then starts the
    // program whose path it receives as "$0", with the arguments that follow.
    static QString relaunchScript(qint64 pid);

signals:
    void didChange();

private:
    void scheduleNotifications();

    Ports m_ports;
    std::vector<ScheduledWork> m_pendingNotifications;
};

} // namespace tandemo
