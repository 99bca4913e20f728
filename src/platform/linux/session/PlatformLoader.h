#pragma once

#include "BackendChoice.h"
#include "platform/linux/keys/CommandKeyEvents.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tandemo {
class Accessibility;
class KeyEvents;
class KeySynth;
class Pasteboard;
class Workspace;
} // namespace tandemo

namespace tandemo::wayland {
class Connection;
}

namespace tandemo::session {

// A session as found at launch: what it offers, and the connections the
// asking opened, which the backends then use.
struct ProbedSession {
    SessionOffer offer;
    // $XDG_CURRENT_DESKTOP, for the log.
    QString desktop;
    std::shared_ptr<wayland::Connection> wayland;
};

// Asks the environment ($WAYLAND_DISPLAY, $XDG_SESSION_TYPE, $DISPLAY), the
// display server and the session bus what this session offers.
ProbedSession probeSession();
// The overrides of $TANDEMO_BACKENDS (see parseOverrides).
Overrides overridesFromEnvironment();

// The desktop backends of this session, chosen once at launch per capability
// (chooseBackends over candidates()) and kept while the application runs.
// A capability nothing serves gets a backend that does nothing, and its
// choice says so, for the log and for what the application tells the user.
//
// Keys: the chosen backend's, merged with the key commands of
// `tandemo --dictation-key` (keyCommands()), which work in every session.
// Accessibility: AT-SPI for the focused field; trusted on X11 when the X
// server offers raw keys and key synthesis, elsewhere when the paste chord
// and the clipboard both reach other applications.
class PlatformLoader {
public:
    // `dictationKey` names the dictation key for the key commands.
    PlatformLoader(ProbedSession session, const Overrides& overrides,
                   std::function<keys::DictationKey()> dictationKey);
    ~PlatformLoader();
    PlatformLoader(const PlatformLoader&) = delete;
    PlatformLoader& operator=(const PlatformLoader&) = delete;

    KeyEvents& keyEvents();
    keys::CommandKeyEvents& keyCommands();
    KeySynth& keySynth();
    Pasteboard& pasteboard();
    Workspace& workspace();
    Accessibility& accessibility();

    SessionType sessionType() const;
    const std::vector<Choice>& choices() const;
    const Choice& choice(Capability capability) const;
    // Whether the paste chord and the clipboard both reach other applications.
    bool canInsert() const;
    // The lines the launch log gets: the session, then one per capability.
    QStringList report() const;

private:
    struct Backends;
    std::unique_ptr<Backends> m_backends;
};

} // namespace tandemo::session
