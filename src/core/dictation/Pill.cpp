/*
 * PillModel holds what the QML view binds to: the phase, a fixed-length rolling window of
 * microphone levels, the hotkey name, the undo seconds and the reduce-motion flag, and each setter
 * emits its notify signal only when the value really changes. PillController drives the panel
 * window through its ports. show() refreshes the model, chooses mouse handling by phase, and
 * places and fades in the panel when it is hidden. hide() schedules a fade-out that a later show()
 * or hide() cancels. The fade's completion orders the panel out only if its alpha is still 0.
 */
#include "Pill.h"

#include "core/foundation/Config.h"
#include "platform/PanelWindow.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <QPointer>

namespace tandemo {

// The levels start as levelCount zeros, so push() can always drop a first element.
PillModel::PillModel(QObject* parent) : QObject(parent), m_levels(levelCount, 0.0) {}

void PillModel::setPhase(const Phase& phase) {
    if (phase == m_phase) return;
    m_phase = phase;
    emit phaseChanged();
}

void PillModel::setHotkeyName(const QString& name) {
    if (name == m_hotkeyName) return;
    m_hotkeyName = name;
    emit hotkeyNameChanged();
}

void PillModel::setUndoSeconds(qreal seconds) {
    if (seconds == m_undoSeconds) return;
    m_undoSeconds = seconds;
    emit undoSecondsChanged();
}

void PillModel::setReduceMotion(bool reduce) {
    if (reduce == m_reduceMotion) return;
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

// The list stays at exactly levelCount entries: one leaves at the front and one joins at the back.
void PillModel::push(qreal level) {
    m_levels.removeFirst();
    m_levels.append(level);
    emit levelsChanged();
}

void PillModel::resetLevels() {
    m_levels.fill(0.0);
    emit levelsChanged();
}

void PillModel::undo() {
    if (onUndo) onUndo();
}

void PillModel::dismiss() {
    if (onDismiss) onDismiss();
}

QPoint pillOrigin(const QRect& visibleFrame, QSize panelSize, int marginAboveBottom) {
    // The one place where "above the bottom edge" becomes y-down coordinates:
    // the panel's bottom sits `marginAboveBottom` above the visible bottom.
    const int x = visibleFrame.x() + visibleFrame.width() / 2 - panelSize.width() / 2;
    // Example: visible frame at (0, 25) sized 1440×875, panel 340×64, margin 28: x = 720 − 170 =
    // 550, visibleBottom = 900, y = 900 − 28 − 64 = 808.
    const int visibleBottom = visibleFrame.y() + visibleFrame.height();
    return {x, visibleBottom - marginAboveBottom - panelSize.height()};
}

PillController::PillController(Ports ports, QObject* parent) : QObject(parent), m_ports(ports) {}

void PillController::show(const PillModel::Phase& phase) {
    // Without this, a hide scheduled earlier could fade out the pill that is being shown now.
    m_hideWork.cancel();
    m_model.setHotkeyName(HotkeyChoice::current(m_ports.preferences, m_ports.terms).shortName(m_ports.terms));
    m_model.setReduceMotion(m_ports.workspace.reduceMotion());

    PanelWindow& panel = m_ports.panel;
    // Only the undo phase takes clicks, for its buttons; every other phase lets clicks pass
    // through the panel.
    if (phase.kind == PillModel::PhaseKind::undo) {
        panel.setIgnoresMouseEvents(false);
    } else {
        panel.setIgnoresMouseEvents(true);
        // Hands-free after a held key keeps the waveform; entering recording
        // from anything else starts from flat bars.
        if (phase.kind == PillModel::PhaseKind::recording && m_model.phaseKind() != PillModel::PhaseKind::recording)
            m_model.resetLevels();
    }
    // The phase is set only after the check above, because that check reads the previous phase
    // kind.
    m_model.setPhase(phase);

    // Placing only a hidden panel keeps a visible pill from jumping to another screen when the
    // phase changes.
    if (!panel.isVisible()) {
        place();
        panel.setAlpha(0);
        panel.orderFront();
    }
    // This also catches a panel partway through a fade-out; raising its alpha is what makes the
    // fade's completion leave it on screen.
    if (panel.alpha() < 1) panel.animateAlpha(1, fadeIn);
}

void PillController::hide(Duration delay) {
    m_hideWork.cancel();
    // The scheduled closure does nothing once the controller has been destroyed.
    QPointer<PillController> self(this);
    m_hideWork = m_ports.scheduler.after(delay, [self] {
        if (self) self->fadeOutNow();
    });
}

void PillController::fadeOutNow() {
    QPointer<PillController> self(this);
    m_ports.panel.animateAlpha(0, fadeOut, [self] {
        // A show() during the fade raised the alpha again: the pill stays.
        if (auto* owner = self.data(); owner && owner->m_ports.panel.alpha() == 0) owner->m_ports.panel.orderOut();
    });
}

void PillController::place() {
    const QPoint pointer = m_ports.screens.pointerLocation();
    std::optional<Screen> screen;
    for (const Screen& candidate : m_ports.screens.screens()) {
        if (candidate.frame.contains(pointer)) {
            screen = candidate;
            break;
        }
    }
    // With no screen under the pointer, the main screen is used; with neither, the panel keeps its
    // current origin.
    if (!screen) screen = m_ports.screens.mainScreen();
    if (!screen) return;
    m_ports.panel.setOrigin(pillOrigin(screen->visibleFrame, m_ports.panel.size(), marginAboveBottom));
}

} // namespace tandemo
