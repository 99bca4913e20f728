/*
 * Turns the desktop's GlobalShortcuts portal into key events for the global monitors. The
 * constructor subscribes to the portal's Activated, Deactivated and ShortcutsChanged signals and
 * watches the portal's bus name. The first global monitor starts openSession, which creates a
 * session, binds the two shortcuts and moves the state from binding to bound or refused.
 * Activation signals then pass isOurs, which checks the session handle, before becoming events
 * through setDictationDown or an Escape key-down. endSession closes the session, clears the
 * triggers and releases a held dictation key, so every path that drops a session goes through it.
 */
#include "GlobalShortcutsKeyEvents.h"

#include "Shortcut.h"
#include "platform/KeyEvents.h"

#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QPointer>

namespace tandemo::portal {

namespace {

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

} // namespace

GlobalShortcutsKeyEvents::GlobalShortcutsKeyEvents(QDBusConnection bus,
                                                   std::function<keys::DictationKey()> dictationKey, QObject* parent)
    : QObject(parent), m_portal(std::move(bus)), m_dictationKey(std::move(dictationKey)) {
    registerShortcutTypes();
    QDBusConnection& connection = m_portal.bus();
    const QString name = QString(interface);
    // These subscriptions filter only by the portal's name and object, so signals for every
    // session arrive here; isOurs drops those of other sessions.
    connection.connect(desktopService(), desktopPath(), name, QStringLiteral("Activated"), this,
                       SLOT(onActivated(QDBusMessage)));
    connection.connect(desktopService(), desktopPath(), name, QStringLiteral("Deactivated"), this,
                       SLOT(onDeactivated(QDBusMessage)));
    connection.connect(desktopService(), desktopPath(), name, QStringLiteral("ShortcutsChanged"), this,
                       SLOT(onShortcutsChanged(QDBusMessage)));
    // A portal that registers again triggers a rebind, and one that leaves the bus ends the
    // session as if it had been closed.
    auto* watcher = new QDBusServiceWatcher(
        desktopService(), connection,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &GlobalShortcutsKeyEvents::onPortalRegistered);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &GlobalShortcutsKeyEvents::onSessionClosed);
}

// Nothing is sent when no session was opened, since closeSession ignores an empty handle.
GlobalShortcutsKeyEvents::~GlobalShortcutsKeyEvents() { m_portal.closeSession(m_session); }

QCoro::Task<bool> GlobalShortcutsKeyEvents::isAvailable(QDBusConnection bus) {
    PortalClient portal(std::move(bus));
    // A version that cannot be read counts as 0, so a missing portal reports false.
    co_return co_await portal.version(QString(interface)) >= 1;
}

QString GlobalShortcutsKeyEvents::preferredTrigger(std::uint16_t keyCode) {
    switch (keyCode) {
    case KeyCode::rightOption: return QStringLiteral("Alt_R");
    case KeyCode::rightCommand: return QStringLiteral("Super_R");
    case KeyCode::function: return QStringLiteral("XF86Fn");
    default: return {};
    }
}

std::optional<KeyEvents::MonitorToken> GlobalShortcutsKeyEvents::addGlobalMonitor(Handler handler) {
    // Tokens count up from 1 and are never reused, so removing one monitor cannot remove a later
    // one.
    const MonitorToken token = m_nextToken++;
    m_monitors.add(token, std::move(handler));
    // Only the idle state opens a session. A monitor added while binding joins the pending
    // session, and one added after a refusal waits until the portal registers again.
    if (m_state == State::idle) startSession();
    return token;
}

std::optional<KeyEvents::MonitorToken> GlobalShortcutsKeyEvents::addLocalMonitor(Handler) { return std::nullopt; }

// The session stays when the last monitor goes: monitors are reinstalled in
// one go, and a new session may make the desktop ask the user again.
void GlobalShortcutsKeyEvents::removeMonitor(MonitorToken token) { m_monitors.remove(token); }

void GlobalShortcutsKeyEvents::startSession() {
    // The state becomes binding before the coroutine starts, so a second monitor added meanwhile
    // does not open a second session.
    setState(State::binding);
    // QCoro tasks run on when their handle is dropped; this one holds the
    // object through a QPointer.
    [[maybe_unused]] auto opening = openSession();
}

QVariantMap GlobalShortcutsKeyEvents::sessionOptions() {
    return {{QStringLiteral("session_handle_token"), PortalClient::newToken()}};
}

QVariantList GlobalShortcutsKeyEvents::bindArguments() const {
    QVariantMap dictation{{QStringLiteral("description"), QStringLiteral("Dictate while held")}};
    if (m_dictationKey) {
        const QString trigger = preferredTrigger(m_dictationKey().keyCode);
        if (!trigger.isEmpty()) dictation.insert(QStringLiteral("preferred_trigger"), trigger);
    }
    const Shortcuts shortcuts{
        {QString(dictationShortcut), dictation},
        {QString(cancelShortcut), {{QStringLiteral("description"), QStringLiteral("Cancel the dictation")}}},
    };
    // BindShortcuts takes the session's object path, the shortcuts and an empty parent window.
    // m_session must already be set when this is built.
    return {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()};
}

// Braced lists and string literals stay out of this coroutine: g++ 12
// miscompiles them there.
QCoro::Task<> GlobalShortcutsKeyEvents::openSession() {
    QPointer<GlobalShortcutsKeyEvents> self(this);
    const QString name = QString(interface);
    const std::optional<Response> created =
        co_await m_portal.request(name, QString::fromLatin1("CreateSession"), {}, sessionOptions());
    // The object may have been destroyed while the request was waiting; no member can be touched
    // then.
    if (!self) co_return;
    if (!created || !created->succeeded() || sessionHandleOf(*created).isEmpty()) {
        setState(State::refused);
        co_return;
    }
    m_session = sessionHandleOf(*created);
    // Closed is watched before binding, so a session the desktop closes during the bind still ends
    // through onSessionClosed.
    watchSession();
    const QString session = m_session;
    const std::optional<Response> bound =
        co_await m_portal.request(name, QString::fromLatin1("BindShortcuts"), bindArguments(), QVariantMap());
    // Comparing with the copy catches a session that was closed or replaced while BindShortcuts
    // was waiting; that path has already set the state.
    if (!self || m_session != session) co_return;
    if (!bound || !bound->succeeded()) {
        // The created session is closed so that no half-bound session stays open on the desktop.
        endSession();
        setState(State::refused);
        co_return;
    }
    readTriggers(bound->results.value(QString::fromLatin1("shortcuts")));
    setState(State::bound);
}

void GlobalShortcutsKeyEvents::watchSession() {
    m_portal.bus().connect(desktopService(), m_session, sessionInterface, QStringLiteral("Closed"), this,
                           SLOT(onSessionClosed()));
}

void GlobalShortcutsKeyEvents::endSession() {
    // A second call, or a call after a failed CreateSession, does nothing.
    if (m_session.isEmpty()) return;
    m_portal.bus().disconnect(desktopService(), m_session, sessionInterface, QStringLiteral("Closed"), this,
                              SLOT(onSessionClosed()));
    m_portal.closeSession(m_session);
    m_session.clear();
    m_dictationTrigger.clear();
    m_cancelTrigger.clear();
    // A take held through the shortcut ends with it.
    setDictationDown(false);
}

bool GlobalShortcutsKeyEvents::isOurs(const QDBusMessage& message) const {
    const QVariantList arguments = message.arguments();
    // The handle and the shortcut id take the first two arguments, so a message with fewer is
    // ignored rather than read out of range.
    return !m_session.isEmpty() && arguments.size() >= 2 &&
           arguments.at(0).value<QDBusObjectPath>().path() == m_session;
}

void GlobalShortcutsKeyEvents::onActivated(const QDBusMessage& message) {
    if (!isOurs(message)) return;
    const QString id = message.arguments().at(1).toString();
    if (id == dictationShortcut) setDictationDown(true);
    else if (id == cancelShortcut) m_monitors.deliver({KeyEvent::Type::keyDown, KeyCode::escape, 0});
}

void GlobalShortcutsKeyEvents::onDeactivated(const QDBusMessage& message) {
    if (isOurs(message) && message.arguments().at(1).toString() == dictationShortcut) setDictationDown(false);
}

void GlobalShortcutsKeyEvents::onShortcutsChanged(const QDBusMessage& message) {
    if (!isOurs(message)) return;
    readTriggers(message.arguments().at(1));
    // The state is unchanged, so the signal is emitted directly, letting listeners re-read the
    // triggers.
    emit stateChanged();
}

void GlobalShortcutsKeyEvents::onSessionClosed() {
    // A Closed signal or the portal leaving the bus when no session is open leaves the state
    // alone.
    if (m_session.isEmpty()) return;
    endSession();
    setState(State::refused);
}

void GlobalShortcutsKeyEvents::onPortalRegistered() {
    // A portal that started again knows no session of ours.
    if (m_state == State::binding || m_monitors.empty()) return;
    // The old session is dropped first, which releases a dictation key held through it, and then a
    // new one is bound.
    endSession();
    startSession();
}

void GlobalShortcutsKeyEvents::readTriggers(const QVariant& shortcuts) {
    for (const Shortcut& shortcut : shortcutsFrom(shortcuts)) {
        // A shortcut without a trigger_description clears the stored trigger, since an absent
        // value converts to an empty string.
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (shortcut.id == dictationShortcut) m_dictationTrigger = trigger;
        else if (shortcut.id == cancelShortcut) m_cancelTrigger = trigger;
    }
}

void GlobalShortcutsKeyEvents::setState(State state) {
    if (state == m_state) return;
    m_state = state;
    emit stateChanged();
}

void GlobalShortcutsKeyEvents::setDictationDown(bool down) {
    // A repeated state sends nothing, so a Deactivated without an Activated, or an endSession
    // while the key is up, delivers no event.
    if (down == m_dictationDown) return;
    m_dictationDown = down;
    const keys::DictationKey key = m_dictationKey ? m_dictationKey() : keys::DictationKey{};
    // With a dictation key whose flag is F, pressing gives flagsChanged with F and releasing gives
    // flagsChanged with 0, both carrying that key's code.
    m_monitors.deliver({KeyEvent::Type::flagsChanged, key.keyCode, down ? key.flag : 0});
}

} // namespace tandemo::portal
