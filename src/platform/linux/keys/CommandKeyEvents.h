#pragma once

#include "DictationKey.h"
#include "KeyCommand.h"
#include "MonitorSet.h"
#include "OwnWindowKeys.h"
#include "platform/KeyEvents.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tandemo::keys {

// Key events from commands, for desktops that show no application the keys
// typed elsewhere but run a command when a key goes down or up.
//
// Global monitors get what a command means as flags-changed events of the
// dictation key, which `dictationKey` names afresh for each command: press →
// the key with its flag set, release → the key with its flag cleared (whatever
// other keys the user holds), toggle → press, release, press, release, that
// is a double tap, which a waiting dictation turns into a hands-free take and a
// hands-free take ends on. A toggle needs no memory of its own here, so it
// cannot fall out of step with a take that ended otherwise (Escape, a limit).
//
// Commands come from separate processes, which may arrive in another order
// than the key went down and up: a command issued earlier than one already
// performed is dropped.
//
// Local monitors see the keys Qt delivers to this application's own windows
// (OwnWindowKeys).
class CommandKeyEvents final : public QObject, public KeyEvents {
    Q_OBJECT
public:
    explicit CommandKeyEvents(std::function<DictationKey()> dictationKey, QObject* parent = nullptr);

    // `issuedAt`: when the command was given, in nanoseconds of the system's
    // monotonic clock; nothing when unknown (the command is never dropped).
    void perform(KeyCommand command, std::optional<std::int64_t> issuedAt = std::nullopt);
    // Whether a command came since launch: then a key binding runs them.
    bool hasPerformed() const { return m_performed; }

    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override;
    void removeMonitor(MonitorToken token) override;

private:
    void deliverKey(bool down);

    std::function<DictationKey()> m_dictationKey;
    std::optional<std::int64_t> m_lastIssued;
    bool m_performed = false;
    MonitorSet m_globalMonitors;
    MonitorSet m_localMonitors;
    MonitorToken m_nextToken = 1;
    OwnWindowKeys m_ownWindowKeys{[this](const KeyEvent& event) { m_localMonitors.deliver(event); }};
};

} // namespace tandemo::keys
