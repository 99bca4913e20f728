#pragma once

#include "Portal.h"
#include "platform/KeySynth.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace tandemo {
class Preferences;
} // namespace tandemo

namespace tandemo::portal {

// The X keysym that types `character`: Latin-1 characters are their own
// keysyms, Return and Tab have theirs, every other printable character is
// 0x1000000 + its code point. Nothing for other control characters.
std::optional<std::uint32_t> keysymOf(char32_t character);

// Keystrokes through the desktop's RemoteDesktop portal (GNOME, KDE Plasma):
// one long-lived session with the keyboard only. Starting it makes the desktop
// ask the user once; where the portal keeps grants (interface version 2) the
// grant is kept until revoked and its restore token is stored in the
// preferences under `tokenKey`, so later launches ask nobody.
//
// The paste chord goes as key codes, so it works whatever the keyboard
// layout: keys::pasteChordFor over the names `focusedApplicationNames` gives
// for the application that has the focus (Ctrl+Shift+V for terminals), and the
// mask of a modifier tap is the mask key (keys::modifierTapMaskKey); typed text goes as keysyms. Keys leave one at a
// time, each once the portal has taken the one before, in the background: postPaste(), maskModifierTap() and
// typeText() return at once.
// Until the session runs, and after the desktop ends it, nothing is sent. Text is never logged.
class RemoteDesktopKeySynth final : public QObject, public KeySynth {
    Q_OBJECT
public:
    static constexpr QLatin1String interface { "org.freedesktop.portal.RemoteDesktop" };
    static constexpr uint keyboardDevice = 1;
    // A portal that fails to start the session (not a user who says no) is
    // asked this many times in all, this far apart.
    static constexpr int startAttempts = 3;
    static constexpr std::chrono::milliseconds retryDelay{1000};

    enum class State {
        idle,     // not started
        starting, // the desktop is setting the session up, perhaps asking the user
        ready,    // keys can be sent
        refused,  // no portal, no keyboard, or the desktop or the user said no
    };

    RemoteDesktopKeySynth(QDBusConnection bus, Preferences& preferences, QString tokenKey,
                          std::function<QStringList()> focusedApplicationNames, QObject* parent = nullptr);
    ~RemoteDesktopKeySynth() override;

    // Whether the portal on `bus` offers a remote-desktop keyboard. Opens no session.
    static QCoro::Task<bool> isAvailable(QDBusConnection bus);

    // Opens the session unless it is starting or running; after a refusal, asks again.
    void start();
    State state() const { return m_state; }
    // Keys not yet taken by the portal, the one on its way included.
    int pendingKeys() const { return int(m_keys.size()) + (m_sending ? 1 : 0); }

    void postPaste() override;
    void maskModifierTap() override;
    bool typeText(const QString& text) override;

signals:
    void stateChanged();

private slots:
    void onSessionClosed();

private:
    QCoro::Task<> openSession();
    static QVariantMap sessionOptions();
    QVariantMap selection(uint version) const;
    QVariantList sessionArguments(bool withParentWindow) const;
    void watchSession();
    void keepToken(const std::optional<Response>& started);
    static bool keyboardGranted(const std::optional<Response>& started);
    void endSession();
    struct Key {
        enum class Kind { keycode, keysym };
        Kind kind;
        std::uint32_t code;
        bool press;
    };
    void queue(const Key& key);
    void sendNext();
    void setState(State state);

    PortalClient m_portal;
    Preferences& m_preferences;
    QString m_tokenKey;
    std::function<QStringList()> m_focusedApplicationNames;
    State m_state = State::idle;
    int m_attempts = 0;
    QString m_session;
    // Keys waiting to be sent, and whether one is on its way.
    std::deque<Key> m_keys;
    bool m_sending = false;
};

} // namespace tandemo::portal
