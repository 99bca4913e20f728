#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tandemo::session {

enum class SessionType { x11, wayland, unknown };

// The kind of desktop session from its environment: Wayland when a Wayland
// display is named or the session says it is one (an X display then belongs
// to Xwayland, which shows none of the Wayland applications), X11 when the
// session says so or an X display is named, else unknown.
SessionType detectSessionType(const QString& waylandDisplay, const QString& sessionType, const QString& display);
QLatin1String nameOf(SessionType type);

// What a session may offer that some backend needs, found by asking the
// display server and the session bus at launch.
enum class Feature {
    x11RawKeys,              // the X server offers XInput 2.1
    x11KeySynthesis,         // the X server offers XTEST
    waylandDataControl,      // the compositor offers zwlr_data_control_manager_v1
    waylandVirtualKeyboard,  // the compositor offers zwp_virtual_keyboard_manager_v1
    waylandForeignToplevel,  // the compositor offers zwlr_foreign_toplevel_manager_v1
    accessibilityBus,        // the session bus has the accessibility bus (AT-SPI)
    kwinFakeInput,           // the compositor offers this program org_kde_kwin_fake_input (KWin)
    kwinWindowList,          // the compositor offers this program org_kde_plasma_window_management (KWin)
    portalGlobalShortcuts,   // the desktop portal offers global shortcuts
    portalRemoteDesktop,     // the desktop portal offers a remote-desktop keyboard
    gnomeShellExtension,     // Tandemo's GNOME Shell extension answers on the session bus
    keyboardDevicesChosen,   // the user opted into reading the keyboard devices
    keyboardDevicesReadable, // and this user may read one now
};

struct SessionOffer {
    SessionType type = SessionType::unknown;
    std::set<Feature> features;

    bool has(Feature feature) const { return features.contains(feature); }
};

// What the application needs of the desktop, each served by one backend.
enum class Capability {
    keys,      // the dictation key's presses and releases while other applications have the focus
    insert,    // the paste chord into the focused application
    clipboard, // setting and restoring the clipboard while another application has the focus
    frontmost, // which application has the focus
    windows,   // other applications' windows and their titles
};
QLatin1String nameOf(Capability capability);
std::optional<Capability> capabilityNamed(QStringView name);
// Every capability, in the order they are reported.
const std::vector<Capability>& allCapabilities();

// How well the chosen backend serves its capability.
enum class Readiness {
    ready,      // works now
    needsSetUp, // works once the user has done a one-time set-up (a key binding, a permission)
    limited,    // works only in part; the note says which
    missing,    // nothing serves the capability here
};
QLatin1String nameOf(Readiness readiness);

// A backend that can serve a capability, and what it needs of the session.
struct Candidate {
    Capability capability;
    QLatin1String backend;
    // Only in sessions of this type; in every session when nothing.
    std::optional<SessionType> session;
    std::vector<Feature> needs;
    Readiness readiness = Readiness::ready;
    // For the user and the log: what it means or what to set up.
    QLatin1String note;
};

// The candidates of every capability, best first.
const std::vector<Candidate>& candidates();

// The backend name of a capability that nothing serves.
inline constexpr QLatin1String noBackend{"none"};

struct Choice {
    Capability capability;
    QString backend;
    Readiness readiness = Readiness::missing;
    QString note;
    // Picked by an override rather than by what the session offers.
    bool forced = false;

    bool operator==(const Choice&) const = default;
};

// Backends picked by name, per capability, over what the session offers
// (tests pick one that way).
struct Overrides {
    std::map<Capability, QString> picks;
    // What could not be understood, for the log.
    QStringList problems;
};

// "keys=command,clipboard=none": capability=backend pairs separated by commas
// or spaces. Unknown capabilities and malformed pairs become problems.
Overrides parseOverrides(const QString& text);

// Per capability, in the order of allCapabilities(): the backend an override
// picks when `table` has it for that capability ("none" picks nothing), else
// the first candidate whose session type and needs the session offers, else
// none with Readiness::missing. An override naming a backend the table does
// not have for the capability is set aside and reported in `problems`.
std::vector<Choice> chooseBackends(const SessionOffer& offer, const std::vector<Candidate>& table,
                                   const Overrides& overrides, QStringList* problems = nullptr);

// One line per choice for the log: "keys: command (needs set-up: …)".
QString describe(const Choice& choice);

} // namespace tandemo::session
