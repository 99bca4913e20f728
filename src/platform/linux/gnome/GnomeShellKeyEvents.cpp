#include "GnomeShellKeyEvents.h"

#include "ShellExtension.h"
#include "ShellInterface.h"
#include "log/Log.h"

#include <QDBusPendingCallWatcher>
#include <QMetaObject>

namespace tandemo::gnome {

namespace {

// Logs a call's failure once it is answered; `what` says what was asked.
void logFailure(QObject* context, const QDBusPendingCall& call, const QString& what) {
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [what](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (answer->isError())
            Log::write(QStringLiteral("gnome shell: %1 failed: %2").arg(what, answer->error().message()));
    });
}

} // namespace

QString acceleratorOf(std::uint16_t keyCode) {
    switch (keyCode) {
    case KeyCode::rightOption: return QStringLiteral("Alt_R");
    case KeyCode::rightCommand: return QStringLiteral("Super_R");
    case KeyCode::function: return QStringLiteral("XF86Fn");
    default: return {};
    }
}

GnomeShellKeyEvents::GnomeShellKeyEvents(std::shared_ptr<ShellExtension> extension,
                                         std::function<keys::DictationKey()> dictationKey, QObject* parent)
    : QObject(parent), m_extension(std::move(extension)), m_dictationKey(std::move(dictationKey)) {
    TandemoShellInterface& shell = m_extension->interface();
    connect(&shell, &TandemoShellInterface::KeyPressed, this, &GnomeShellKeyEvents::onKeyPressed);
    connect(&shell, &TandemoShellInterface::KeyReleased, this, &GnomeShellKeyEvents::onKeyReleased);
    connect(&shell, &TandemoShellInterface::EscapePressed, this, &GnomeShellKeyEvents::onEscapePressed);
    connect(m_extension.get(), &ShellExtension::vanished, this, &GnomeShellKeyEvents::onVanished);
    connect(m_extension.get(), &ShellExtension::reappeared, this, &GnomeShellKeyEvents::onReappeared);
}

GnomeShellKeyEvents::~GnomeShellKeyEvents() {
    ungrab();
    setEscapeWanted(false);
}

std::optional<KeyEvents::MonitorToken> GnomeShellKeyEvents::addGlobalMonitor(Handler handler) {
    const MonitorToken token = m_nextToken++;
    m_monitors.add(token, std::move(handler));
    // Each install grabs the key chosen now.
    if (m_dictationKey().keyCode != m_grabbedKey.keyCode || m_grabbed.isEmpty()) grab();
    return token;
}

std::optional<KeyEvents::MonitorToken> GnomeShellKeyEvents::addLocalMonitor(Handler) { return std::nullopt; }

void GnomeShellKeyEvents::removeMonitor(MonitorToken token) {
    // Only global monitors are handed out; the key goes back with the last,
    // unless another comes before control returns to the event loop (the
    // monitors are reinstalled, perhaps while the key is held).
    if (!m_monitors.remove(token) || !m_monitors.empty()) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_monitors.empty()) ungrab();
        },
        Qt::QueuedConnection);
}

void GnomeShellKeyEvents::setEscapeWanted(bool wanted) {
    if (wanted == m_escapeWanted) return;
    m_escapeWanted = wanted;
    if (m_extension->available())
        logFailure(this, m_extension->interface().GrabEscape(wanted), QStringLiteral("grabbing Escape"));
}

void GnomeShellKeyEvents::grab() {
    ungrab();
    m_grabbedKey = m_dictationKey();
    const QString accelerator = acceleratorOf(m_grabbedKey.keyCode);
    if (accelerator.isEmpty()) return;
    m_grabbed = accelerator;
    if (m_extension->available())
        logFailure(this, m_extension->interface().GrabKey(accelerator),
                   QStringLiteral("grabbing the dictation key %1").arg(accelerator));
}

void GnomeShellKeyEvents::ungrab() {
    if (m_grabbed.isEmpty()) return;
    // Nobody holds a key that is given back.
    setDown(false);
    if (m_extension->available()) m_extension->interface().UngrabKey(m_grabbed);
    m_grabbed.clear();
}

void GnomeShellKeyEvents::onKeyPressed(const QString& accelerator) {
    if (accelerator == m_grabbed) setDown(true);
}

void GnomeShellKeyEvents::onKeyReleased(const QString& accelerator) {
    if (accelerator == m_grabbed) setDown(false);
}

void GnomeShellKeyEvents::onEscapePressed() {
    if (m_escapeWanted) m_monitors.deliver({KeyEvent::Type::keyDown, KeyCode::escape, 0});
}

void GnomeShellKeyEvents::onVanished() { setDown(false); }

void GnomeShellKeyEvents::onReappeared() {
    // The extension starts afresh, holding no grab of ours.
    if (!m_grabbed.isEmpty()) grab();
    if (m_escapeWanted) logFailure(this, m_extension->interface().GrabEscape(true), QStringLiteral("grabbing Escape"));
}

void GnomeShellKeyEvents::setDown(bool down) {
    if (down == m_down) return;
    m_down = down;
    m_monitors.deliver({KeyEvent::Type::flagsChanged, m_grabbedKey.keyCode, down ? m_grabbedKey.flag : 0});
}

} // namespace tandemo::gnome
