/*
 * Turns key commands into flags-changed events of the dictation key for global monitors, and
 * passes the keys of this application's own windows to local monitors through OwnWindowKeys, which
 * runs only while a local monitor exists.
 */
#include "CommandKeyEvents.h"

namespace tandemo::keys {

CommandKeyEvents::CommandKeyEvents(std::function<DictationKey()> dictationKey, QObject* parent)
    : QObject(parent), m_dictationKey(std::move(dictationKey)) {}

void CommandKeyEvents::perform(KeyCommand command, std::optional<std::int64_t> issuedAt) {
    if (issuedAt) {
        // A command stamped earlier than the latest stamped one is dropped; an equal stamp passes,
        // and an unstamped command neither is dropped nor moves the mark.
        if (m_lastIssued && *issuedAt < *m_lastIssued) return;
        m_lastIssued = issuedAt;
    }
    m_performed = true;
    switch (command) {
    case KeyCommand::press: deliverKey(true); return;
    case KeyCommand::release: deliverKey(false); return;
    case KeyCommand::toggle:
        for (bool down : {true, false, true, false}) deliverKey(down);
        return;
    }
}

void CommandKeyEvents::deliverKey(bool down) {
    const DictationKey key = m_dictationKey();
    m_globalMonitors.deliver(KeyEvent{KeyEvent::Type::flagsChanged, key.keyCode, down ? key.flag : 0});
}

std::optional<KeyEvents::MonitorToken> CommandKeyEvents::addGlobalMonitor(Handler handler) {
    MonitorToken token = m_nextToken++;
    m_globalMonitors.add(token, std::move(handler));
    return token;
}

std::optional<KeyEvents::MonitorToken> CommandKeyEvents::addLocalMonitor(Handler handler) {
    // The first local monitor starts OwnWindowKeys, and if it fails to start no token is given;
    // removing the last local monitor stops it again.
    if (m_localMonitors.empty() && !m_ownWindowKeys.start()) return std::nullopt;
    MonitorToken token = m_nextToken++;
    m_localMonitors.add(token, std::move(handler));
    return token;
}

void CommandKeyEvents::removeMonitor(MonitorToken token) {
    m_globalMonitors.remove(token);
    if (m_localMonitors.remove(token) && m_localMonitors.empty()) m_ownWindowKeys.stop();
}

} // namespace tandemo::keys
