#pragma once

#include "FailedTake.h"
#include "HotkeyMonitor.h"
#include "Inserter.h"
#include "Pill.h"
#include "Recorder.h"
#include "platform/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

namespace tandemo {

class Accessibility;
class AudioRecorderFactory;
class DictationService;
class KeyEvents;
class KeySynth;
class Microphone;
class PanelWindow;
class Pasteboard;
class Paths;
class Permissions;
class PlatformTerms;
class Preferences;
class Screens;
class SessionStore;
class Sounds;
class Workspace;
struct DictationError;

// Turns presses of the dictation key into takes: records, tells a hold from a
// tap and a double tap, cancels on stray keys, keeps an escaped take for undo,
// sends finished takes, inserts the text, keeps failed takes for retry, and
// drives the pill that shows all of it.
class DictationController : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, recording, processing };
    Q_ENUM(Phase)
    enum class Mode { hold, pendingTap, handsFree };
    Q_ENUM(Mode)

    static constexpr Duration tapThreshold{300};
    static constexpr Duration doubleTapWindow{400};
    static constexpr Duration undoTime{5000};
    static constexpr Duration cancelledLifetime{600'000};
    static constexpr Duration levelInterval{50};
    static constexpr Duration trustInterval{2000};

    struct Ports {
        const Clock& clock;
        Scheduler& scheduler;
        Preferences& preferences;
        const Paths& paths;
        const PlatformTerms& terms;
        KeyEvents& keyEvents;
        KeySynth& keySynth;
        Pasteboard& pasteboard;
        Accessibility& accessibility;
        Workspace& workspace;
        AudioRecorderFactory& recorders;
        Microphone& microphone;
        PanelWindow& pillPanel;
        const Screens& screens;
    };

    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString lastText READ lastTextOrEmpty NOTIFY lastTextChanged)
    // Invalid until the first lookup, then a boolean.
    Q_PROPERTY(QVariant signedIn READ signedInVariant NOTIFY signedInChanged)
    Q_PROPERTY(bool hasFailedTake READ hasFailedTake NOTIFY hasFailedTakeChanged)
    Q_PROPERTY(bool hasCancelledTake READ hasCancelledTake NOTIFY hasCancelledTakeChanged)

    DictationController(SessionStore& session, DictationService& service, Permissions& permissions, Sounds& sounds,
                        Ports ports, QObject* parent = nullptr);
    ~DictationController() override;

    // The user must sign in: show the main window.
    std::function<void()> onNeedsSignIn;
    // A permission is missing: show the setup assistant.
    std::function<void()> onNeedsSetup;

    // Wires the key monitor, the recorder, trust polling and the sign-in state.
    void start();
    // Ends the recording and sends it.
    void finish();
    // Sends the escaped take with a new identifier.
    void undoCancel();
    // Sends the kept failed take again with its first identifier.
    void retryFailedTake();
    // The user chose another dictation key: the key monitors are installed
    // afresh, so that a source that takes the key from other applications
    // takes the new one.
    void dictationKeyChanged();
    // Looks up the session cookie again and updates signedIn.
    void refreshSignedIn();
    // Ends a take being recorded without sending it and keeps it as the failed
    // take, for "Retry Failed Dictation": the computer is going to sleep or the
    // application is ending. A tap still waiting for its second press is no
    // take yet and is dropped.
    void setAside();

    Phase phase() const { return m_phase; }
    // A take is under way: being recorded, being transcribed, or offered for
    // undo on the pill. A restart now would lose it.
    bool isBusy() const { return m_busy; }
    Mode mode() const { return m_mode; }
    const std::optional<QString>& lastText() const { return m_lastText; }
    std::optional<bool> signedIn() const { return m_signedIn; }
    bool hasFailedTake() const { return m_hasFailedTake; }
    bool hasCancelledTake() const { return m_hasCancelledTake; }

    HotkeyMonitor& hotkey() { return m_hotkey; }
    Recorder& recorder() { return m_recorder; }
    PillController& pill() { return m_pill; }

signals:
    void phaseChanged();
    void busyChanged();
    void lastTextChanged();
    void signedInChanged();
    void hasFailedTakeChanged();
    void hasCancelledTakeChanged();
    // Accessibility trust changed; menus and setup read it again.
    void accessibilityChanged();

private:
    void pressed();
    // Every dictation key is a modifier key (Fn, Right Alt, Right Super): held
    // and let go alone, it reaches the focused application as a tap of that
    // modifier, which opens its menu bar or the desktop's overview. A key that
    // types nothing, sent while it is down, makes the press a chord instead.
    // Done for each press that starts or steers a take.
    void maskKeyTap();
    void begin();
    void released();
    void otherKey();
    void escape();
    void cancel();
    void keepCancelled(const QString& file);
    void discardCancelled();
    // The undo pill's offer for the escaped take, which runs out with the pill.
    void offerUndo();
    void endUndoOffer();
    void updateBusy();
    void checkTrust();
    void sampleLevel();
    void showMessage(const QString& text, bool isError, Duration hideAfter);
    void startSending(QString file, QUuid id);
    void showFailure(const DictationError& error, const QString& file, const QUuid& id);

    QCoro::Task<> send(QString file, QUuid id);
    QCoro::Task<> checkSignInAtStart();
    QCoro::Task<> lookUpSignedIn();
    QCoro::Task<> askForMicrophone();

    void setPhase(Phase phase);
    void setSignedIn(bool signedIn);
    void setHasFailedTake(bool has);
    void setHasCancelledTake(bool has);
    QString lastTextOrEmpty() const { return m_lastText.value_or(QString()); }
    QVariant signedInVariant() const { return m_signedIn ? QVariant(*m_signedIn) : QVariant(); }

    SessionStore& m_session;
    DictationService& m_service;
    Permissions& m_permissions;
    Sounds& m_sounds;
    Ports m_ports;

    HotkeyMonitor m_hotkey;
    Recorder m_recorder;
    PillController m_pill;
    Inserter m_inserter;
    FailedTake m_failedTake;

    Phase m_phase = Phase::idle;
    bool m_offeringUndo = false;
    bool m_busy = false;
    Mode m_mode = Mode::hold;
    std::optional<QString> m_lastText;
    std::optional<bool> m_signedIn;
    bool m_hasFailedTake = false;
    bool m_hasCancelledTake = false;
    QDateTime m_pressedAt;
    bool m_lastTrusted = false;
    std::optional<QString> m_cancelledTake;

    ScheduledWork m_levelTimer;
    ScheduledWork m_trustTimer;
    ScheduledWork m_tapWindow;
    ScheduledWork m_cancelledExpiry;
    ScheduledWork m_undoOffer;
};

} // namespace tandemo
