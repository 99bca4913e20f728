/*
 * Drives the meeting island. The model holds the state variant and a fixed-length window of audio
 * levels, exposes them as properties for the view, and turns a button press into an action only in
 * a state that offers it. Actions pass from the view through the model's onAction to the
 * controller's onAction. Size reports pass through onSize to contentSizeChanged and then layout,
 * which places the window at the top centre of one display. The controller shows states, schedules
 * fade-outs guarded by a generation counter and m_hideWork, and restores the recording indicator
 * when keepShowing finds it hidden.
 */
#include "core/meetings/MeetingPanel.h"

#include "core/foundation/Overloaded.h"
#include "log/Log.h"
#include "platform/IslandWindow.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tandemo {

namespace island {

// For example, a meeting from 10:00 to 10:30 with a link offers joining at 9:58 and at 10:30 but
// not at 10:15. A detected call, or a meeting without a link, never offers it.
bool offersJoin(const Prompt& prompt, const QDateTime& now) {
    const auto* meeting = std::get_if<Meeting>(&prompt.kind);
    return meeting && meeting->link && (now < meeting->start || now >= meeting->end);
}

} // namespace island

namespace {

// "0.0", "0.5", "1.0": a double the way the log writes it.
QString decimal(double value) {
    // FloatingPointShortest gives the shortest text that reads back as the same double.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Whole numbers get ".0", so 1 becomes "1.0". Text with an exponent, or "nan" or "inf" (both
    // contain 'n'), is left as it is.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n')) text += QStringLiteral(".0");
    return text;
}

} // namespace

// MARK: model

MeetingPanelModel::MeetingPanelModel(const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_levels(levelCount, 0.0f) {}

void MeetingPanelModel::setState(island::State state) {
    // Setting an equal state emits nothing and keeps the earlier offersJoin decision.
    if (state == m_state) return;
    m_state = std::move(state);
    const auto* prompt = std::get_if<island::Prompt>(&m_state);
    // The decision is taken once, when the state is set, so an offer does not change while it is
    // shown as time passes.
    m_offersJoin = prompt && island::offersJoin(*prompt, m_clock.now());
    emit stateChanged();
}

void MeetingPanelModel::push(float level) {
    // The constructor fills levelCount zeros, so the list never runs empty and always keeps the
    // same length.
    m_levels.removeFirst();
    m_levels.append(level);
    emit levelsChanged();
}

QString MeetingPanelModel::kind() const {
    // The names are looked up by variant index, so their order must follow the alternatives of
    // island::State.
    static const std::array<QString, std::variant_size_v<island::State>> names{
        QStringLiteral("prompt"), QStringLiteral("recording"), QStringLiteral("working"), QStringLiteral("sending"),
        QStringLiteral("sent"),   QStringLiteral("message"),   QStringLiteral("hidden")};
    return names[m_state.index()];
}

QString MeetingPanelModel::title() const {
    // The generic lambda covers Working, Message and Hidden, which have no title.
    return std::visit(Overloaded{
                          [](const island::Prompt& prompt) { return prompt.title.value_or(QString()); },
                          [](const island::Recording& recording) { return recording.title; },
                          [](const island::Sending& sending) { return sending.title; },
                          [](const island::Sent& sent) { return sent.title; },
                          [](const auto&) { return QString(); },
                      },
                      m_state);
}

QString MeetingPanelModel::subtitle() const {
    const auto* prompt = std::get_if<island::Prompt>(&m_state);
    return prompt ? prompt->subtitle : QString();
}

QString MeetingPanelModel::text() const {
    if (const auto* working = std::get_if<island::Working>(&m_state)) return working->text;
    if (const auto* message = std::get_if<island::Message>(&m_state)) return message->text;
    return {};
}

bool MeetingPanelModel::isError() const {
    const auto* message = std::get_if<island::Message>(&m_state);
    return message && message->isError;
}

double MeetingPanelModel::progress() const {
    const auto* sending = std::get_if<island::Sending>(&m_state);
    return sending ? sending->progress : 0.0;
}

QDateTime MeetingPanelModel::since() const {
    const auto* recording = std::get_if<island::Recording>(&m_state);
    return recording ? recording->since : QDateTime();
}

bool MeetingPanelModel::systemAudio() const {
    const auto* recording = std::get_if<island::Recording>(&m_state);
    return recording && recording->systemAudio;
}

bool MeetingPanelModel::mic() const {
    const auto* recording = std::get_if<island::Recording>(&m_state);
    return recording && recording->mic;
}

void MeetingPanelModel::transcribe() {
    if (const auto* prompt = std::get_if<island::Prompt>(&m_state)) act(island::Record{prompt->kind});
}

void MeetingPanelModel::join() {
    const auto* prompt = std::get_if<island::Prompt>(&m_state);
    if (!prompt || !m_offersJoin) return;
    // m_offersJoin is true only when the prompt's kind is a Meeting, so std::get finds one here.
    act(island::Join{std::get<Meeting>(prompt->kind)});
}

void MeetingPanelModel::close() {
    // On the sent card close hides it. In every other state except an offer it does nothing.
    if (const auto* prompt = std::get_if<island::Prompt>(&m_state))
        act(island::Dismiss{prompt->kind});
    else if (std::holds_alternative<island::Sent>(m_state))
        act(island::Hide{});
}

void MeetingPanelModel::stopRecording() {
    if (std::holds_alternative<island::Recording>(m_state)) act(island::Stop{});
}

void MeetingPanelModel::discard() {
    if (std::holds_alternative<island::Recording>(m_state)) act(island::Discard{});
}

void MeetingPanelModel::openApp() {
    if (std::holds_alternative<island::Sent>(m_state)) act(island::Open{});
}

void MeetingPanelModel::reportSize(double width, double height) {
    // Sizes are rounded up so the window never cuts off a fraction of a pixel, e.g. 219.2 becomes
    // 220.
    if (onSize) onSize(QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
}

void MeetingPanelModel::act(const island::Action& action) {
    if (onAction) onAction(action);
}

// MARK: controller

MeetingPanelController::MeetingPanelController(Ports ports, QObject* parent)
    : QObject(parent), m_ports(ports), m_model(ports.clock) {
    // Both callbacks go through a QPointer, so a report that arrives after the controller is gone
    // does nothing.
    QPointer<MeetingPanelController> weak(this);
    m_model.onAction = [weak](const Action& action) {
        MeetingPanelController* self = weak.data();
        if (self && self->onAction) self->onAction(action);
    };
    m_model.onSize = [weak](QSize size) {
        if (MeetingPanelController* self = weak.data()) self->contentSizeChanged(size);
    };
}

void MeetingPanelController::show(State state) {
    // Dropping m_hideWork also stops a fade already under way from taking the window off screen,
    // because fadeOut's completion checks it.
    m_hideWork.reset();
    const bool sent = std::holds_alternative<island::Sent>(state);
    m_model.setState(std::move(state));
    IslandWindow& window = m_ports.window;
    // The display is chosen only when the window appears: the one under the pointer. If no
    // display's frame contains the pointer, m_screen stays empty and layout falls back to the main
    // screen.
    if (!window.isVisible()) {
        const QPoint pointer = m_ports.screens.pointerLocation();
        m_screen.reset();
        for (const Screen& screen : m_ports.screens.screens()) {
            if (screen.frame.contains(pointer)) {
                m_screen = screen;
                break;
            }
        }
        layout();
        window.orderFront();
    }
    // Resets the opacity in case a fade had already lowered it.
    window.setAlpha(1.0);
    if (sent) hide(sentDuration);
}

void MeetingPanelController::hide(Duration delay) {
    // Each hide bumps the generation, so the completion of an earlier fade sees a mismatch and
    // leaves the window alone.
    const int generation = ++m_hideGeneration;
    m_hideWork = m_ports.scheduler.after(delay, [this, generation] { fadeOut(generation); });
}

void MeetingPanelController::fadeOut(int generation) {
    QPointer<MeetingPanelController> weak(this);
    m_ports.window.animateAlpha(0.0, fadeDuration, [weak, generation] {
        MeetingPanelController* self = weak.data();
        // The window is taken off screen only if the controller still exists, no later hide was
        // scheduled, and no show cleared the pending hide in the meantime.
        if (!self || generation != self->m_hideGeneration || !self->m_hideWork) return;
        self->m_hideWork.reset();
        self->m_ports.window.orderOut();
        self->m_model.setState(island::Hidden{});
    });
}

std::optional<QString> MeetingPanelController::keepShowing(const State& expected) {
    const IslandWindow& window = m_ports.window;
    QStringList reasons;
    // Every failed check adds one reason, so a half-faded window that is still pending a hide logs
    // "hide pending, alpha 0.35".
    if (m_model.state() != expected) reasons << QStringLiteral("state was ") + name(m_model.state());
    if (m_hideWork) reasons << QStringLiteral("hide pending");
    if (!window.isVisible()) reasons << QStringLiteral("not on screen");
    if (window.alpha() < 1.0) reasons << QStringLiteral("alpha ") + decimal(window.alpha());
    // The display test runs only for a visible window, because a hidden one is already reported as
    // "not on screen".
    if (window.isVisible()) {
        const QRect frame(window.origin(), window.size());
        const std::vector<Screen> screens = m_ports.screens.screens();
        const bool onSomeDisplay = std::any_of(screens.begin(), screens.end(),
                                               [&](const Screen& screen) { return screen.frame.intersects(frame); });
        if (!onSomeDisplay)
            reasons << QStringLiteral("outside every display (%1, %2, %3, %4)")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height());
    }
    if (reasons.isEmpty()) return std::nullopt;

    const QString joined = reasons.join(QStringLiteral(", "));
    Log::write(QStringLiteral("meeting: recording indicator restored (") + joined + u')');
    // The repair follows show's order: cancel the hide, restore the state, lay out, make the
    // window opaque and bring it to the front.
    m_hideWork.reset();
    m_model.setState(expected);
    layout();
    m_ports.window.setAlpha(1.0);
    m_ports.window.orderFront();
    return joined;
}

void MeetingPanelController::screensChanged() { layout(); }

void MeetingPanelController::contentSizeChanged(QSize size) {
    // Empty or unchanged sizes are ignored. Any real change cancels a pending shrink first.
    if (size.width() <= 0 || size.height() <= 0 || size == m_contentSize) return;
    m_shrinkWork.cancel();
    // Growth in both dimensions is applied at once.
    if (size.width() >= m_contentSize.width() && size.height() >= m_contentSize.height()) {
        m_contentSize = size;
        layout();
        return;
    }
    // Keep the larger frame a moment so the island's own closing animation is
    // not clipped by the window.
    m_contentSize = m_contentSize.expandedTo(size);
    // For example, a change from 300x36 to 220x36 keeps the frame at 300x36 for shrinkDelay (350
    // ms) and then lays it out at 220x36. A change from 300x36 to 260x80 first uses 300x80, then
    // 260x80.
    layout();
    m_shrinkWork = m_ports.scheduler.after(shrinkDelay, [this, size] {
        m_contentSize = size;
        layout();
    });
}

void MeetingPanelController::layout() {
    const std::vector<Screen> screens = m_ports.screens.screens();
    // A remembered display that is no longer listed, compared by ==, is forgotten. The main screen
    // and then the first listed screen are the fallbacks. With no screens at all the window is not
    // moved.
    if (m_screen && std::find(screens.begin(), screens.end(), *m_screen) == screens.end()) m_screen.reset();
    std::optional<Screen> screen = m_screen;
    if (!screen) screen = m_ports.screens.mainScreen();
    if (!screen && !screens.empty()) screen = screens.front();
    if (!screen) return;

    const QRect visible = screen->visibleFrame;
    // For example, the initial content of 220x36 plus 18 on each side gives a 256x72 window.
    const QSize size = m_contentSize + QSize(2 * shadowPadding, 2 * shadowPadding);
    // Top centre; y grows downwards, so the window starts above the visible
    // frame's top by the shadow padding less the margin.
    const double centreX = visible.x() + visible.width() / 2.0;
    // For example, a visible frame at x 0, y 25 and width 1440 gives centreX 720 and origin (592,
    // 13). The island's top then lands at 13 + 18 = 31, which is 25 + 6.
    const QPoint origin(static_cast<int>(std::round(centreX - size.width() * 0.5)),
                        visible.y() + topMargin - shadowPadding);
    IslandWindow& window = m_ports.window;
    // The window is resized or moved only when the value differs, so repeated layouts cost
    // nothing.
    if (window.size() != size) window.setSize(size);
    if (window.origin() != origin) window.setOrigin(origin);
}

QString MeetingPanelController::name(const State& state) {
    // The order must follow island::State. The watchdog only logs a state that differs from the
    // expected recording, so any recording named here is "recording (other)".
    static const std::array<QString, std::variant_size_v<State>> names{
        QStringLiteral("prompt"), QStringLiteral("recording (other)"), QStringLiteral("working"),
        QStringLiteral("sending"), QStringLiteral("sent"), QStringLiteral("message"), QStringLiteral("hidden")};
    return names[state.index()];
}

} // namespace tandemo
