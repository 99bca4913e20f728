#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace tandemo {

class PanelWindow;
class PlatformTerms;
class Preferences;
class Screens;
class Workspace;

// What the dictation pill shows; the QML view binds to it.
class PillModel : public QObject {
    Q_OBJECT
public:
    enum class PhaseKind { recording, message, undo, processing };
    Q_ENUM(PhaseKind)

    struct Phase {
        PhaseKind kind = PhaseKind::processing;
        bool handsFree = false; // recording
        QString text;           // message, undo
        bool isError = false;   // message

        static Phase recording(bool handsFree) { return {PhaseKind::recording, handsFree, {}, false}; }
        static Phase message(QString text, bool isError) {
            return {PhaseKind::message, false, std::move(text), isError};
        }
        static Phase undo(QString text) { return {PhaseKind::undo, false, std::move(text), false}; }
        static Phase processing() { return {}; }
        bool operator==(const Phase&) const = default;
    };

    static constexpr int levelCount = 22;

    Q_PROPERTY(PhaseKind phaseKind READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(bool handsFree READ handsFree NOTIFY phaseChanged)
    Q_PROPERTY(QString text READ text NOTIFY phaseChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY phaseChanged)
    Q_PROPERTY(QList<qreal> levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(QString hotkeyName READ hotkeyName NOTIFY hotkeyNameChanged)
    Q_PROPERTY(QString handsFreeHint READ handsFreeHint NOTIFY hotkeyNameChanged)
    Q_PROPERTY(qreal undoSeconds READ undoSeconds NOTIFY undoSecondsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

    explicit PillModel(QObject* parent = nullptr);

    const Phase& phase() const { return m_phase; }
    PhaseKind phaseKind() const { return m_phase.kind; }
    bool handsFree() const { return m_phase.handsFree; }
    QString text() const { return m_phase.text; }
    bool isError() const { return m_phase.isError; }
    // The last 22 microphone levels, 0 to 1, oldest first.
    const QList<qreal>& levels() const { return m_levels; }
    QString hotkeyName() const { return m_hotkeyName; }
    // The line beside the waveform while recording hands-free.
    QString handsFreeHint() const { return m_hotkeyName + QStringLiteral(" to finish · esc to cancel"); }
    qreal undoSeconds() const { return m_undoSeconds; }
    // Whether the undo pill appears without its bounce.
    bool reduceMotion() const { return m_reduceMotion; }

    void setPhase(const Phase& phase);
    void setHotkeyName(const QString& name);
    void setUndoSeconds(qreal seconds);
    void setReduceMotion(bool reduce);
    // Drops the oldest level and appends `level`.
    void push(qreal level);
    // All levels back to 0.
    void resetLevels();

    std::function<void()> onUndo;
    std::function<void()> onDismiss;

    // The undo pill's buttons.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void dismiss();

signals:
    void phaseChanged();
    void levelsChanged();
    void hotkeyNameChanged();
    void undoSecondsChanged();
    void reduceMotionChanged();

private:
    Phase m_phase;
    QList<qreal> m_levels;
    QString m_hotkeyName = QStringLiteral("Fn");
    qreal m_undoSeconds = 5.0;
    bool m_reduceMotion = false;
};

// Where the pill's top-left corner goes: centred across `visibleFrame`, its
// bottom edge `marginAboveBottom` above the frame's bottom edge (clear of docks
// and bottom panels).
QPoint pillOrigin(const QRect& visibleFrame, QSize panelSize, int marginAboveBottom);

// Shows, hides and places the floating pill.
class PillController : public QObject {
    Q_OBJECT
public:
    // The size the pill's panel is made with.
    static constexpr QSize panelSize{340, 64};
    static constexpr int marginAboveBottom = 28;
    static constexpr Duration fadeIn{120};
    static constexpr Duration fadeOut{180};

    struct Ports {
        PanelWindow& panel;
        const Screens& screens;
        const Workspace& workspace;
        const Preferences& preferences;
        const PlatformTerms& terms;
        Scheduler& scheduler;
    };

    explicit PillController(Ports ports, QObject* parent = nullptr);

    PillModel& model() { return m_model; }
    // Shows the pill in `phase`, cancelling a pending hide.
    void show(const PillModel::Phase& phase);
    // Fades the pill out `delay` from now (zero: at once); a later show() or
    // hide() cancels it.
    void hide(Duration delay);
    bool isHidePending() const { return m_hideWork.isActive(); }

private:
    void fadeOutNow();
    void place();

    Ports m_ports;
    PillModel m_model;
    ScheduledWork m_hideWork;
};

} // namespace tandemo
