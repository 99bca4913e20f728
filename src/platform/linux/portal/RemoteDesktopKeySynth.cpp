/*
 * Types into the focused window through the RemoteDesktop portal's virtual keyboard. start runs
 * openSession, which reads the portal version, creates a session, selects the keyboard with any
 * saved restore token, and starts it. If Start ends with the ended code, the session is retried
 * after a delay up to startAttempts times. Once the state is ready, postPaste, maskModifierTap and
 * typeText queue key presses and releases. sendNext sends them one call at a time, each after the
 * previous one is answered. A closed session or a portal that leaves the bus clears the queue and
 * sets the state to refused.
 */
#include "RemoteDesktopKeySynth.h"

#include "log/Log.h"
#include "platform/Preferences.h"
#include "platform/linux/keys/ModifierTapMask.h"
#include "platform/linux/keys/PasteChord.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QTimer>

namespace tandemo::portal {

namespace {

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Keep the grant until the user revokes it.
constexpr uint persistUntilRevoked = 2;
constexpr std::uint32_t returnKeysym = 0xff0d;
constexpr std::uint32_t tabKeysym = 0xff09;

} // namespace

std::optional<std::uint32_t> keysymOf(char32_t character) {
    if (character == U'\n') return returnKeysym;
    if (character == U'\t') return tabKeysym;
    // Other C0 controls, DEL, the C1 range and values beyond Unicode have no keysym, so the
    // character is skipped.
    if (character < 0x20 || (character >= 0x7f && character < 0xa0) || character > 0x10ffff) return std::nullopt;
    if (character < 0x100) return std::uint32_t(character);
    // Latin-1 keeps its code ('é', 0xe9, gives 0xe9), and anything above it is offset: '€',
    // 0x20ac, gives 0x10020ac.
    return 0x1000000 + std::uint32_t(character);
}

RemoteDesktopKeySynth::RemoteDesktopKeySynth(QDBusConnection bus, Preferences& preferences, QString tokenKey,
                                             std::function<QStringList()> focusedApplicationNames, QObject* parent)
    : QObject(parent), m_portal(std::move(bus)), m_preferences(preferences), m_tokenKey(std::move(tokenKey)),
      m_focusedApplicationNames(std::move(focusedApplicationNames)) {
    auto* watcher =
        new QDBusServiceWatcher(desktopService(), m_portal.bus(), QDBusServiceWatcher::WatchForUnregistration, this);
    // A portal that leaves the bus takes the session with it; onSessionClosed ignores this when no
    // session is open.
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &RemoteDesktopKeySynth::onSessionClosed);
}

RemoteDesktopKeySynth::~RemoteDesktopKeySynth() { m_portal.closeSession(m_session); }

QCoro::Task<bool> RemoteDesktopKeySynth::isAvailable(QDBusConnection bus) {
    PortalClient portal(std::move(bus));
    const std::optional<QVariant> devices =
        co_await portal.property(QString(interface), QStringLiteral("AvailableDeviceTypes"));
    // The property is a bit mask of device types; a portal that does not answer counts as
    // unavailable.
    co_return devices && (devices->toUInt() & keyboardDevice);
}

void RemoteDesktopKeySynth::start() {
    if (m_state == State::starting || m_state == State::ready) return;
    // The retry budget is reset only here, so a start after a refusal gets the full number of
    // attempts again.
    m_attempts = 0;
    setState(State::starting);
    // QCoro tasks run on when their handle is dropped; this one holds the
    // object through a QPointer.
    [[maybe_unused]] auto opening = openSession();
}

QVariantMap RemoteDesktopKeySynth::sessionOptions() {
    return {{QStringLiteral("session_handle_token"), PortalClient::newToken()}};
}

QVariantMap RemoteDesktopKeySynth::selection(uint version) const {
    QVariantMap options{{QStringLiteral("types"), keyboardDevice}};
    // Version 1 knows no persistence and would refuse the options.
    if (version < 2) return options;
    // Version 2 or later also asks for a restore token, sending any saved token so the desktop may
    // skip asking the user.
    options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
    const std::optional<QString> token = m_preferences.stringValue(m_tokenKey);
    if (token && !token->isEmpty()) options.insert(QStringLiteral("restore_token"), *token);
    return options;
}

void RemoteDesktopKeySynth::keepToken(const std::optional<Response>& started) {
    // A restore token serves once: a granted keyboard comes with a new one,
    // and a grant that is gone takes its token along.
    const QString token =
        keyboardGranted(started) ? started->results.value(QStringLiteral("restore_token")).toString() : QString();
    // A grant without a new token also removes the old one.
    if (!token.isEmpty()) m_preferences.setValue(m_tokenKey, token);
    else m_preferences.remove(m_tokenKey);
}

bool RemoteDesktopKeySynth::keyboardGranted(const std::optional<Response>& started) {
    // Nothing from Start, when SelectDevices failed and Start was never called, counts as not
    // granted.
    return started && started->succeeded() &&
           (started->results.value(QStringLiteral("devices")).toUInt() & keyboardDevice);
}

QVariantList RemoteDesktopKeySynth::sessionArguments(bool withParentWindow) const {
    QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_session))};
    // Start takes a parent window after the handle, left empty here; SelectDevices takes only the
    // handle. request appends the options after either.
    if (withParentWindow) arguments << QString();
    return arguments;
}

// Braced lists and string literals stay out of this coroutine: g++ 12
// miscompiles them there.
QCoro::Task<> RemoteDesktopKeySynth::openSession() {
    QPointer<RemoteDesktopKeySynth> self(this);
    const QString name = QString(interface);
    // An unreadable version is 0, so selection then sends no persistence options.
    const uint version = co_await m_portal.version(name);
    if (!self) co_return;
    const std::optional<Response> created =
        co_await m_portal.request(name, QString::fromLatin1("CreateSession"), QVariantList(), sessionOptions());
    if (!self) co_return;
    if (!created || !created->succeeded() || sessionHandleOf(*created).isEmpty()) {
        Log::write(QString::fromLatin1("remote desktop: no session"));
        setState(State::refused);
        co_return;
    }
    const QString session = sessionHandleOf(*created);
    m_session = session;
    watchSession();

    const std::optional<Response> selected = co_await m_portal.request(name, QString::fromLatin1("SelectDevices"),
                                                                       sessionArguments(false), selection(version));
    // A session closed or replaced during SelectDevices has already been handled by
    // onSessionClosed, so this stale run stops.
    if (!self || m_session != session) co_return;
    std::optional<Response> started;
    if (selected && selected->succeeded())
        started = co_await m_portal.request(name, QString::fromLatin1("Start"), sessionArguments(true), QVariantMap());
    if (!self || m_session != session) co_return;

    // Only the ended code retries. A cancel by the user, a missing Start, or the last attempt
    // falls through to the refusal below, and the state stays starting between tries.
    if (!keyboardGranted(started) && started && started->code == Response::ended && ++m_attempts < startAttempts) {
        // The portal failed rather than the user saying no: at login it may
        // not know the screens yet. Ask again a little later.
        endSession();
        // The timer belongs to this object, so it never fires after destruction.
        QTimer::singleShot(retryDelay, this, [this] { [[maybe_unused]] auto opening = openSession(); });
        co_return;
    }
    // The token is saved or removed before the refusal check, so a refused grant also clears it.
    keepToken(started);
    if (!keyboardGranted(started)) {
        Log::write(QString::fromLatin1("remote desktop: keyboard refused"));
        endSession();
        setState(State::refused);
        co_return;
    }
    Log::write(QString::fromLatin1("remote desktop: keyboard granted"));
    setState(State::ready);
}

void RemoteDesktopKeySynth::watchSession() {
    m_portal.bus().connect(desktopService(), m_session, sessionInterface, QStringLiteral("Closed"), this,
                           SLOT(onSessionClosed()));
}

void RemoteDesktopKeySynth::endSession() {
    // Guards against a second call, and against a Closed signal arriving after the session was
    // already dropped.
    if (m_session.isEmpty()) return;
    m_portal.bus().disconnect(desktopService(), m_session, sessionInterface, QStringLiteral("Closed"), this,
                              SLOT(onSessionClosed()));
    m_portal.closeSession(m_session);
    m_session.clear();
    // Keys meant for this session go with it.
    m_keys.clear();
}

void RemoteDesktopKeySynth::onSessionClosed() {
    // The portal leaving the bus with no session open changes nothing.
    if (m_session.isEmpty()) return;
    Log::write(QStringLiteral("remote desktop: session ended"));
    endSession();
    setState(State::refused);
}

void RemoteDesktopKeySynth::postPaste() {
    if (m_state != State::ready) return;
    const keys::PasteChord chord =
        keys::pasteChordFor(m_focusedApplicationNames ? m_focusedApplicationNames() : QStringList());
    const std::vector<std::uint32_t> chordKeys = keys::inputKeyCodes(chord);
    for (std::uint32_t key : chordKeys) queue({Key::Kind::keycode, key, true});
    // Keys are pressed in order and released in reverse: a chord Ctrl, V becomes Ctrl down, V
    // down, V up, Ctrl up.
    for (auto key = chordKeys.rbegin(); key != chordKeys.rend(); ++key) queue({Key::Kind::keycode, *key, false});
}

void RemoteDesktopKeySynth::maskModifierTap() {
    if (m_state != State::ready) return;
    queue({Key::Kind::keycode, keys::modifierTapMaskKey, true});
    queue({Key::Kind::keycode, keys::modifierTapMaskKey, false});
}

// The result is false only when not ready; characters without a keysym are dropped silently and
// still give true.
bool RemoteDesktopKeySynth::typeText(const QString& text) {
    if (m_state != State::ready) return false;
    for (char32_t character : text.toUcs4()) {
        const std::optional<std::uint32_t> keysym = keysymOf(character);
        if (!keysym) continue;
        queue({Key::Kind::keysym, *keysym, true});
        queue({Key::Kind::keysym, *keysym, false});
    }
    return true;
}

void RemoteDesktopKeySynth::queue(const Key& key) {
    m_keys.push_back(key);
    // While a call is pending, the key waits in the queue; the pending call's answer sends it.
    if (!m_sending) sendNext();
}

// One key at a time: the portal may handle each call on a thread of its own,
// so keys sent before the previous one was answered can overtake it (a
// letter before its Shift, V before Ctrl).
void RemoteDesktopKeySynth::sendNext() {
    // Sending stops once the queue is empty or the session has gone; anything left is dropped
    // then.
    m_sending = !m_keys.empty() && !m_session.isEmpty();
    if (!m_sending) {
        m_keys.clear();
        return;
    }
    const Key key = m_keys.front();
    m_keys.pop_front();
    const bool keycode = key.kind == Key::Kind::keycode;
    QDBusMessage call = QDBusMessage::createMethodCall(desktopService(), desktopPath(), QString(interface),
                                                       keycode ? QStringLiteral("NotifyKeyboardKeycode")
                                                               : QStringLiteral("NotifyKeyboardKeysym"));
    // The arguments are the session, empty options, the code and 1 for a press or 0 for a release.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << int(key.code)
         << uint(key.press ? 1 : 0);
    auto* answer = new QDBusPendingCallWatcher(m_portal.bus().asyncCall(call), this);
    // The next key goes out on any answer, an error included, so one failed key does not stop the
    // rest.
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        sendNext();
    });
}

void RemoteDesktopKeySynth::setState(State state) {
    // Listeners hear only real changes, so a retry that stays in starting emits nothing.
    if (state == m_state) return;
    m_state = state;
    emit stateChanged();
}

} // namespace tandemo::portal
