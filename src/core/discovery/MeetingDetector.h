#pragma once

#include "core/discovery/CalendarService.h"
#include "core/discovery/CoreAudio.h"
#include "core/discovery/MeetingService.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tandemo {

class Accessibility;
class AppInfo;
class AudioProcessList;
class Workspace;

// A call noticed on this computer.
struct DetectedCall {
    MeetingService service;
    // The application's name as the user sees it; for browsers the browser's name.
    QString appName;
    // The application identifier of the process, or for browsers the browser's
    // own identifier. Calls are told apart by this field.
    QString bundleID;

    bool operator==(const DetectedCall&) const = default;
};

// Turns sightings every few seconds into two clean events: a call started
// (seen steadily for startDelay) and a call ended (nothing seen for endDelay).
struct CallDebouncer {
    struct Change {
        enum Kind : std::uint8_t { started, ended };
        Kind kind;
        DetectedCall call;

        bool operator==(const Change&) const = default;
    };

    std::chrono::milliseconds startDelay{4'000};
    std::chrono::milliseconds endDelay{25'000};
    // The call reported as started and not yet as ended.
    std::optional<DetectedCall> call;
    // A call seen but not reported yet, and since when.
    std::optional<DetectedCall> candidate;
    QDateTime candidateSince; // null: never
    // The last time any call was seen.
    QDateTime lastSeen; // null: never

    // Takes the sighting of one poll (nothing when no call was seen).
    std::optional<Change> update(const std::optional<DetectedCall>& seen, const QDateTime& now);

    bool operator==(const CallDebouncer&) const = default;
};

// Notices calls by watching which processes take microphone input: a call
// application, or a browser whose window titles name a call service or while
// the calendar says a meeting with a link is on.
class MeetingDetector : public QObject {
    Q_OBJECT
public:
    static constexpr Duration pollInterval = std::chrono::seconds(2);

    // A call application: processes whose identifier begins with `prefix`.
    struct AppRow {
        QLatin1String prefix;
        MeetingService service;
    };
    // A browser: processes whose identifier begins with `prefix` belong to the
    // browser `browserID`.
    struct BrowserRow {
        QLatin1String prefix;
        QLatin1String browserID;
    };
    static const std::array<AppRow, 16> apps;
    static const std::array<BrowserRow, 12> browsers;
    // The name of a browser, "Browser" for one without an entry.
    static QString browserName(const QString& browserID);
    // The call service a browser window title names, if any.
    static std::optional<MeetingService> serviceForTitle(const QString& title);

    using WindowTitles = std::function<QStringList(const QString& applicationId)>;
    using AppName = std::function<std::optional<QString>(std::int32_t pid)>;
    // The call going on among `processes`, ignoring process `excluding` (this
    // application): call applications first, in list order, then browsers.
    static std::optional<DetectedCall> classify(const std::vector<AudioProcess>& processes, qint64 excluding,
                                                const WindowTitles& windowTitles, const AppName& appName,
                                                const std::optional<Meeting>& currentMeeting);

    struct Ports {
        const AudioProcessList& audioProcesses;
        const Accessibility& accessibility;
        const Workspace& workspace;
        const AppInfo& appInfo;
        const Clock& clock;
        Scheduler& scheduler;
    };
    explicit MeetingDetector(Ports ports, QObject* parent = nullptr);

    // Called with the call when one starts, with nothing when it ends.
    std::function<void(const std::optional<DetectedCall>&)> onChange;
    // The calendar meeting going on now.
    std::function<std::optional<Meeting>()> currentMeeting;

    // Polls now and every two seconds from now on.
    void start();
    // Stops polling; a call reported as started ends here, without a log line.
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    // Looks once and reports a change.
    void poll();

    const CallDebouncer& debouncer() const { return m_debouncer; }

private:
    Ports m_ports;
    CallDebouncer m_debouncer;
    ScheduledWork m_timer;
};

} // namespace tandemo
