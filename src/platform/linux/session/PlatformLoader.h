#pragma once

#include "BackendChoice.h"
#include "platform/linux/keys/CommandKeyEvents.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tandemo {
class Accessibility;
class KeyAccess;
class KeyEvents;
class KeySynth;
class Pasteboard;
class Preferences;
class Workspace;
} // namespace tandemo

namespace tandemo::wayland {
class Connection;
}

namespace tandemo::gnome {
class ShellExtension;
}

namespace tandemo::session {

// A session as found at launch: what it offers, and the connections the
// asking opened, which the backends then use.
struct ProbedSession {
    SessionOffer offer;
    // $XDG_CURRENT_DESKTOP, for the log.
    QString desktop;
    std::shared_ptr<wayland::Connection> wayland;
    // Tandemo's GNOME Shell extension, when it answered.
    std::shared_ptr<gnome::ShellExtension> gnomeShell;
};

// Asks the environment ($WAYLAND_DISPLAY, $XDG_SESSION_TYPE, $DISPLAY), the
// display server and the session bus (Tandemo's GNOME Shell extension, which
// this claims the application's bus name for, and the desktop portal) what this session
// offers. The keyboard devices count only when the user opted into them
// (`readKeyboardDevices`); they are then opened to see whether they can be read.
ProbedSession probeSession(bool readKeyboardDevices);
// The overrides of $TANDEMO_BACKENDS (see parseOverrides).
Overrides overridesFromEnvironment();

// The desktop backends of this session, chosen once at launch per capability
// (chooseBackends over candidates()) and kept while the application runs.
// A capability nothing serves gets a backend that does nothing, and its
// choice says so, for the log and for what the application tells the user.
//
// Keys: the chosen backend's, merged with the key commands of
// `tandemo --dictation-key` (keyCommands()), which work in every session.
// Window titles (which name browser calls): the window list of the chosen
// backend, given to the accessibility backend; none where nothing lists them.
// Accessibility: AT-SPI for the focused field; trusted on X11 when the X
// server offers raw keys and key synthesis, elsewhere when text can be
// inserted now (canInsert()); its request for trust asks the desktop for the
// remote-desktop keyboard again, after the user said no.
// The remote-desktop keyboard, when chosen, asks the desktop for its session
// at once, so the user is asked at launch rather than at the first dictation.
class PlatformLoader {
public:
    // `dictationKey` names the dictation key for the key sources that stand for
    // it. `preferences` keeps the remote-desktop grant under `grantKey`.
    PlatformLoader(ProbedSession session, const Overrides& overrides, std::function<keys::DictationKey()> dictationKey,
                   Preferences& preferences, QString grantKey);
    ~PlatformLoader();
    PlatformLoader(const PlatformLoader&) = delete;
    PlatformLoader& operator=(const PlatformLoader&) = delete;

    KeyEvents& keyEvents();
    keys::CommandKeyEvents& keyCommands();
    KeySynth& keySynth();
    Pasteboard& pasteboard();
    Workspace& workspace();
    Accessibility& accessibility();
    // The set-up step the dictation key needs with the chosen key source.
    KeyAccess& keyAccess();

    SessionType sessionType() const;
    const std::vector<Choice>& choices() const;
    const Choice& choice(Capability capability) const;
    // Whether dictated text reaches the focused application now: the paste
    // chord with the clipboard, or text typed where no clipboard reaches it
    // (the remote-desktop keyboard, once the desktop granted it).
    bool canInsert() const;
    // The lines the launch log gets: the session, then one per capability.
    QStringList report() const;
    // The floating panels' window titles, where the panels are ordinary
    // windows: in GNOME, whose shell extension then keeps the keyboard focus
    // from staying with them (elsewhere the desktop's window rules do).
    void keepPanelsUnfocused(const QStringList& titles);

private:
    struct Backends;
    std::unique_ptr<Backends> m_backends;
};

} // namespace tandemo::session
