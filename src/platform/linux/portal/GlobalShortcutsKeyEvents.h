#pragma once

#include "Portal.h"
#include "platform/KeyEvents.h"
#include "platform/linux/keys/DictationKey.h"
#include "platform/linux/keys/MonitorSet.h"

#include <QCoroTask>
#include <QDBusMessage>
#include <QLatin1String>
#include <QObject>

namespace tandemo::portal {

// Key events from two global shortcuts that the desktop manages through its
// GlobalShortcuts portal (KDE Plasma 5.27+, GNOME 48+, Hyprland): the user
// confirms or changes their keys in the desktop's own settings, and the
// desktop tells this application when they go down and up.
//
//   "dictation" held (Activated … Deactivated) → the dictation key's
//       flags-changed events: down with its flag, up without it; only the
//       shortcut's own state counts, whatever other keys are held.
//   "cancel-dictation" pressed (Activated) → a key-down of Escape.
//
// The desktop swallows the keys of a global shortcut, so "cancel-dictation"
// asks for no key of its own: Escape taken from every application would be
// worse than a cancel the user has to bind. No other key reaches this
// backend, so typing while the key is held does not end a take.
//
// The session opens with the first global monitor and stays while the object
// lives; the desktop may ask the user to confirm the shortcuts then. Events go
// to the global monitors whichever window has the focus: the desktop keeps the
// shortcut's keys from every window, this application's own too. Local
// monitors are left to a source of this application's own keys
// (keys::MergedKeyEvents joins them).
class GlobalShortcutsKeyEvents final : public QObject, public KeyEvents {
    Q_OBJECT
public:
    static constexpr QLatin1String interface { "org.freedesktop.portal.GlobalShortcuts" };
    static constexpr QLatin1String dictationShortcut{"dictation"};
    static constexpr QLatin1String cancelShortcut{"cancel-dictation"};

    enum class State {
        idle,    // no monitor yet, so no session
        binding, // the session opens and the shortcuts are being bound
        bound,   // the desktop reports the shortcuts; their keys may still be unset
        refused, // no portal, or the desktop or the user refused the session
    };

    GlobalShortcutsKeyEvents(QDBusConnection bus, std::function<keys::DictationKey()> dictationKey,
                             QObject* parent = nullptr);
    ~GlobalShortcutsKeyEvents() override;

    // Whether the portal on `bus` offers global shortcuts. Opens no session.
    static QCoro::Task<bool> isAvailable(QDBusConnection bus);

    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    // Refused: no key of this application's own windows comes this way.
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override;
    void removeMonitor(MonitorToken token) override;

    State state() const { return m_state; }
    // How the desktop says each shortcut is triggered ("Right Alt", "Meta+D"…);
    // empty while it has none.
    QString dictationTrigger() const { return m_dictationTrigger; }
    QString cancelTrigger() const { return m_cancelTrigger; }

    // The trigger suggested for the dictation key (the desktop may ignore it):
    // a key name in the shortcut notation of the freedesktop shortcuts
    // specification; empty for a key code without one.
    static QString preferredTrigger(std::uint16_t keyCode);

signals:
    void stateChanged();

private slots:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed();
    void onPortalRegistered();

private:
    QCoro::Task<> openSession();
    static QVariantMap sessionOptions();
    QVariantList bindArguments() const;
    void watchSession();
    void startSession();
    void endSession();
    bool isOurs(const QDBusMessage& message) const;
    void readTriggers(const QVariant& shortcuts);
    void setState(State state);
    void setDictationDown(bool down);

    PortalClient m_portal;
    std::function<keys::DictationKey()> m_dictationKey;
    keys::MonitorSet m_monitors;
    MonitorToken m_nextToken = 1;
    State m_state = State::idle;
    QString m_session;
    QString m_dictationTrigger;
    QString m_cancelTrigger;
    bool m_dictationDown = false;
};

} // namespace tandemo::portal
