#pragma once

#include "core/discovery/CalendarService.h"
#include "core/discovery/CoreAudio.h"
#include "core/discovery/MeetingDetector.h"
#include "core/meetings/MeetingPanel.h"
#include "core/service/PendingMeeting.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tandemo {

class AppInfo;
class AudioRecorder;
class AudioRecorderFactory;
class MeetingUploadService;
class Microphone;
class Paths;
class Preferences;
class SessionStore;
class SystemAudioCapture;
class SystemAudioSourceFactory;
class Workspace;

// Decides everything that happens to a meeting on this computer: when to offer
// to transcribe (a noticed call, a calendar meeting about to start), when to
// record by itself, the recording (microphone and system audio into a folder of
// its own), when it stops (the call ended, four hours), finalisation (mixing
// and saving), recovery of recordings a crash interrupted, and delivery of
// saved meetings to the service. Main thread only.
class MeetingController : public QObject {
    Q_OBJECT
    // "idle", "recording" or "finishing".
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString recordingTitle READ recordingTitle NOTIFY phaseChanged)
    Q_PROPERTY(QDateTime recordingSince READ recordingSince NOTIFY phaseChanged)
    // The fraction of the meeting being uploaded (0…1), invalid when none is.
    Q_PROPERTY(QVariant uploadProgressValue READ uploadProgressValue NOTIFY uploadProgressChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged)
    // The last delivery problem; empty when there is none.
    Q_PROPERTY(QString lastErrorText READ lastErrorText NOTIFY lastErrorChanged)
public:
    static constexpr Duration tickInterval{100};
    static constexpr Duration calendarInterval = std::chrono::seconds(15);
    static constexpr Duration retryInterval = std::chrono::seconds(600);
    static constexpr std::chrono::seconds recordingLimit{14'400};
    static constexpr Duration messageDuration{2500};
    static constexpr Duration reminderDuration = std::chrono::seconds(600);
    // A recording this short whose mix fails is dropped.
    static constexpr double shortestKeptSeconds = 5.0;

    struct Phase {
        enum Kind { idle, recording, finishing };
        Kind kind = idle;
        // While recording: its title and start.
        QString title;
        QDateTime since;

        static Phase recordingSince(QString title, QDateTime since) { return {recording, std::move(title), std::move(since)}; }
        bool operator==(const Phase&) const = default;
    };

    // Why a recording was started.
    enum class Origin { manual, detected, calendar };
    static QString originName(Origin origin);

    // "tracks.json": the title and the start of the recording and of each track.
    struct Tracks {
        QString title;
        QDateTime startedAt;
        std::optional<QDateTime> micStartedAt;
        std::optional<QDateTime> systemStartedAt;

        bool operator==(const Tracks&) const = default;
        // One compact object; dates as seconds since 1 January 2001 UTC; the
        // track starts only when present.
        QByteArray toJson() const;
        // Nothing unless "title" and "startedAt" are present with their types;
        // other members are ignored.
        static std::optional<Tracks> fromJson(const QByteArray& json);
    };

    struct Ports {
        SessionStore& session;
        MeetingDetector& detector;
        CalendarService& calendar;
        MeetingPanelController& panel;
        Microphone& microphone;
        AudioRecorderFactory& recorders;
        SystemAudioSourceFactory& systemAudio;
        MeetingUploadService& uploads;
        Workspace& workspace;
        Preferences& preferences;
        const Paths& paths;
        const AppInfo& appInfo;
        const Clock& clock;
        Scheduler& scheduler;
    };

    // Registers with the session store and the panel. Starts nothing.
    explicit MeetingController(Ports ports, QObject* parent = nullptr);
    ~MeetingController() override;

    // Starts call detection (when on), the calendar reminders and the delivery
    // retries, recovers interrupted recordings and delivers what is pending.
    void start();
    // Stops the recording in progress and saves it; nothing when not recording.
    void stop();
    // Ends the recorders of the recording in progress and leaves its folder
    // as it is, for recovery at the next launch: the application is quitting.
    // Nothing when not recording.
    void interrupt();
    // Starts recording at the user's request, for `meeting` or the calendar
    // meeting going on now.
    void startManually(const std::optional<Meeting>& meeting = std::nullopt);
    // Stores the call-detection preference and starts or stops the detector.
    void setDetectCalls(bool on);
    // Delivers saved meetings unless a delivery runs or a recording is on.
    void retryPending();

    const Phase& phase() const { return m_phase; }
    std::optional<double> uploadProgress() const { return m_uploadProgress; }
    const std::vector<PendingMeeting>& pending() const { return m_pending; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    // Whether a recording is being mixed and saved, after a stop or by recovery.
    bool isSaving() const { return m_saving > 0; }

    QString phaseName() const;
    QString recordingTitle() const { return m_phase.title; }
    QDateTime recordingSince() const { return m_phase.since; }
    QVariant uploadProgressValue() const { return m_uploadProgress ? QVariant(*m_uploadProgress) : QVariant(); }
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }

    // Set by the application: bring up the main window; the service refused
    // the session.
    std::function<void()> onOpenApp;
    std::function<void()> onNeedsSignIn;

    // The name a refused recording gets in Downloads: the meeting's file name,
    // or while that is taken "<name> 2.m4a", "<name> 3.m4a" … whichever is free.
    static QString freeDownloadsName(const QString& folder, const QString& name);

signals:
    void phaseChanged();
    void uploadProgressChanged();
    void pendingChanged();
    void lastErrorChanged();
    void savingChanged();

private:
    struct Recording {
        QUuid id;
        QString title;
        QDateTime startedAt;
        Origin origin = Origin::manual;
        std::optional<QString> meetingID;
    };

    // Triggers and the recording (MeetingController.cpp).
    void callChanged(const std::optional<DetectedCall>& call);
    void checkCalendar();
    void handle(const island::Action& action);
    void begin(const QString& title, Origin origin, const std::optional<QString>& meetingID);
    void tick();
    void discardRecording();
    // Ends the recorders and forgets the recording in progress, which it answers.
    Recording endRecording();
    bool callReported() const;
    void recordForUpcoming(const Meeting& meeting);
    QCoro::Task<> askForMicrophone();
    QCoro::Task<> finishRecording(QString folder, QUuid id, QString title, QDateTime startedAt,
                                  std::optional<QDateTime> micStart, std::optional<QDateTime> systemStart);

    // Finalisation and recovery (MeetingFinalization.cpp).
    QCoro::Task<> finalize(QString folder, QUuid id, QString title, QDateTime startedAt,
                           std::optional<QDateTime> micStart, std::optional<QDateTime> systemStart, double duration,
                           bool recovered);
    QCoro::Task<> mixAndSave(QString folder, QUuid id, QString title, QDateTime startedAt,
                             std::optional<QDateTime> micStart, std::optional<QDateTime> systemStart, double duration,
                             bool recovered);
    void recoverInterrupted();
    QCoro::Task<> recover(QString folder, QUuid id, Tracks tracks, double duration);

    // Delivery (MeetingDelivery.cpp).
    QCoro::Task<> deliver();
    bool keepInDownloads(const PendingMeeting& meeting);

    void setPhase(Phase phase);
    void setUploadProgress(std::optional<double> progress);
    void setLastError(std::optional<QString> error);
    void refreshPending();
    void showUnlessRecording(island::State state, std::optional<Duration> hideAfter = std::nullopt);
    QString folderOf(const QUuid& id) const;

    Ports m_ports;
    Phase m_phase;
    std::optional<double> m_uploadProgress;
    std::vector<PendingMeeting> m_pending;
    std::optional<QString> m_lastError;

    std::unique_ptr<SystemAudioCapture> m_system;
    std::unique_ptr<AudioRecorder> m_mic;
    std::optional<QDateTime> m_micStartedAt;
    std::optional<Recording> m_recording;
    bool m_sawCall = false;
    ScheduledWork m_hudTimer;
    std::optional<island::State> m_recordingHUD;
    long long m_ticks = 0;
    ScheduledWork m_calendarTimer;
    ScheduledWork m_retryTimer;
    bool m_sending = false;
    // Finalisations under way.
    int m_saving = 0;
    std::set<QString> m_offered;
    std::optional<QString> m_dismissedCall;
};

// The canonical upper-case text of a recording's identifier, as folder names
// and log lines write it.
QString canonicalId(const QUuid& id);

} // namespace tandemo
