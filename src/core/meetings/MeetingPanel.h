#pragma once

#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingDetector.h"
#include "platform/Clock.h"
#include "platform/Screens.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace tandemo {

class IslandWindow;

// The contract between the meeting controller and the island: what it shows
// and what the user chose there.
namespace island {

// An offer to transcribe.
struct Prompt {
    // A call the detector noticed, or a calendar meeting about to start.
    using Kind = std::variant<DetectedCall, Meeting>;

    Kind kind;
    // The headline; the island shows "Call detected" without one.
    std::optional<QString> title;
    QString subtitle;

    bool operator==(const Prompt&) const = default;
};

// What the island shows; the cases in this order.
struct Recording {
    QString title;
    QDateTime since;
    bool systemAudio = false;
    bool mic = false;
    bool operator==(const Recording&) const = default;
};
struct Working {
    QString text;
    bool operator==(const Working&) const = default;
};
struct Sending {
    QString title;
    double progress = 0;
    bool operator==(const Sending&) const = default;
};
struct Sent {
    QString title;
    bool operator==(const Sent&) const = default;
};
struct Message {
    QString text;
    bool isError = false;
    bool operator==(const Message&) const = default;
};
struct Hidden {
    bool operator==(const Hidden&) const = default;
};
using State = std::variant<Prompt, Recording, Working, Sending, Sent, Message, Hidden>;

// What the user chose; the cases in this order.
struct Record { // "Transcribe"
    Prompt::Kind kind;
    bool operator==(const Record&) const = default;
};
struct Join { // "Join & transcribe"
    Meeting meeting;
    bool operator==(const Join&) const = default;
};
struct Dismiss { // "Not now" or the close cross of an offer
    Prompt::Kind kind;
    bool operator==(const Dismiss&) const = default;
};
struct Stop { // "Stop & transcribe"
    bool operator==(const Stop&) const = default;
};
struct Discard {
    bool operator==(const Discard&) const = default;
};
struct Open { // "Open Tandemo"
    bool operator==(const Open&) const = default;
};
struct Hide { // the close cross of the sent card
    bool operator==(const Hide&) const = default;
};
using Action = std::variant<Record, Join, Dismiss, Stop, Discard, Open, Hide>;

// Whether an offer shows "Join & transcribe": a calendar meeting with a link
// that is not in progress at `now` (before its start, or at or after its end).
bool offersJoin(const Prompt& prompt, const QDateTime& now);

} // namespace island

// What the island draws: the state and the last 14 audio levels. The view
// binds to the properties and reports the user's choices and its own size
// through the invokable methods. Lives on the main thread.
class MeetingPanelModel : public QObject {
    Q_OBJECT
    // "prompt", "recording", "working", "sending", "sent", "message" or "hidden".
    Q_PROPERTY(QString kind READ kind NOTIFY stateChanged)
    // The offer's headline (empty without one), or the recording's, upload's or sent meeting's title.
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // The working or message text.
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QDateTime since READ since NOTIFY stateChanged)
    Q_PROPERTY(bool systemAudio READ systemAudio NOTIFY stateChanged)
    Q_PROPERTY(bool mic READ mic NOTIFY stateChanged)
    // Whether the offer shows "Join & transcribe", decided when it was shown.
    Q_PROPERTY(bool offersJoin READ offersJoin NOTIFY stateChanged)
    Q_PROPERTY(QList<float> levels READ levels NOTIFY levelsChanged)
public:
    static constexpr int levelCount = 14;

    explicit MeetingPanelModel(const Clock& clock, QObject* parent = nullptr);

    const island::State& state() const { return m_state; }
    void setState(island::State state);
    // Drops the oldest level and appends `level`.
    void push(float level);
    const QList<float>& levels() const { return m_levels; }

    QString kind() const;
    QString title() const;
    QString subtitle() const;
    QString text() const;
    bool isError() const;
    double progress() const;
    QDateTime since() const;
    bool systemAudio() const;
    bool mic() const;
    bool offersJoin() const { return m_offersJoin; }

    // The buttons of the island. Each sends the action its state offers and
    // does nothing in a state without that button.
    Q_INVOKABLE void transcribe();   // record(kind) on an offer
    Q_INVOKABLE void join();         // join(meeting) on an offer that offers joining
    Q_INVOKABLE void close();        // dismiss(kind) on an offer, hide on the sent card
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void openApp();
    // The island's own size after every layout change.
    Q_INVOKABLE void reportSize(double width, double height);

    // Set by the panel controller.
    std::function<void(const island::Action&)> onAction;
    std::function<void(QSize)> onSize;

signals:
    void stateChanged();
    void levelsChanged();

private:
    void act(const island::Action& action);

    const Clock& m_clock;
    island::State m_state = island::Hidden{};
    bool m_offersJoin = false;
    QList<float> m_levels;
};

// Owns the island window: shows states, fades it out, sizes it around the
// island, keeps it at the top centre of a display and repairs the recording
// indicator when something hid it. Main thread only.
class MeetingPanelController : public QObject {
    Q_OBJECT
public:
    using State = island::State;
    using Action = island::Action;
    using Prompt = island::Prompt;

    static constexpr Duration fadeDuration{200};
    static constexpr Duration sentDuration{5000};
    static constexpr Duration shrinkDelay{350};
    static constexpr QSize initialContentSize{220, 36};
    // The view pads the island on every side to leave room for its shadow.
    static constexpr int shadowPadding = 18;
    // The island's visible top edge sits this far below the visible frame's top.
    static constexpr int topMargin = 6;

    struct Ports {
        IslandWindow& window;
        const Screens& screens;
        const Clock& clock;
        Scheduler& scheduler;
    };

    explicit MeetingPanelController(Ports ports, QObject* parent = nullptr);

    MeetingPanelModel& model() { return m_model; }
    const MeetingPanelModel& model() const { return m_model; }
    // Receives every action the user chose.
    std::function<void(const Action&)> onAction;

    // Shows `state`; a pending hide no longer happens. The sent card hides
    // itself after 5 s.
    void show(State state);
    // Fades the island out (0.2 s) and takes it off the screen `delay` from
    // now, unless a later show or hide comes first.
    void hide(Duration delay);
    // The recording indicator's watchdog: when the island does not show
    // `expected` visibly on a display, restores it, logs why and returns the
    // reasons; nothing when all was well.
    std::optional<QString> keepShowing(const State& expected);
    // The displays were added, removed or rearranged.
    void screensChanged();

    QSize contentSize() const { return m_contentSize; }
    // The state's name in the watchdog's log line.
    static QString name(const State& state);

private:
    void contentSizeChanged(QSize size);
    void layout();
    void fadeOut(int generation);

    Ports m_ports;
    MeetingPanelModel m_model;
    // Armed while a hide is pending, also while its fade runs.
    std::optional<ScheduledWork> m_hideWork;
    int m_hideGeneration = 0;
    ScheduledWork m_shrinkWork;
    QSize m_contentSize = initialContentSize;
    // The display the island appeared on.
    std::optional<Screen> m_screen;
};

} // namespace tandemo
