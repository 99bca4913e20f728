/*
 * Turns what Linux reports about a process or a window into the catalogue's application
 * identifiers, using three fixed tables: Flatpak and desktop ids, executable file names, and
 * desktop entry names that serve as Wayland window ids. Several Linux names can map to one
 * catalogue constant, as the two Teams ids and three Discord executables do. lookUp scans one
 * table in order. The two public functions differ in which tables they try and in what order,
 * whether letter case matters, and what they return when nothing matches.
 */
#include "platform/linux/ApplicationIds.h"

#include <QLatin1String>

namespace tandemo {

namespace {

// Both fields view string literals, so the tables can be constexpr and are built without
// allocation.
struct Mapping {
    QLatin1String linuxName;
    QLatin1String applicationId;
};

// Catalogue identifiers.
constexpr QLatin1String zoom("us.zoom.xos");
constexpr QLatin1String teams("com.microsoft.teams2");
constexpr QLatin1String slack("com.tinyspeck.slackmacgap");
constexpr QLatin1String discord("com.hnc.Discord");
constexpr QLatin1String signal("org.whispersystems.signal-desktop");
constexpr QLatin1String telegram("ru.keepcoder.Telegram");
constexpr QLatin1String skype("com.skype.skype");
constexpr QLatin1String chrome("com.google.Chrome");
constexpr QLatin1String chromium("org.chromium.Chromium");
constexpr QLatin1String firefox("org.mozilla.firefox");
constexpr QLatin1String edge("com.microsoft.edgemac");
constexpr QLatin1String brave("com.brave.Browser");
constexpr QLatin1String vivaldi("com.vivaldi.Vivaldi");
constexpr QLatin1String opera("com.operasoftware.Opera");

// Flatpak and desktop application ids (Flathub).
constexpr Mapping desktopIds[] = {
    {QLatin1String("us.zoom.Zoom"), zoom},
    {QLatin1String("com.microsoft.Teams"), teams},
    {QLatin1String("com.github.IsmaelMartinez.teams_for_linux"), teams},
    {QLatin1String("com.slack.Slack"), slack},
    {QLatin1String("com.discordapp.Discord"), discord},
    {QLatin1String("org.signal.Signal"), signal},
    {QLatin1String("org.telegram.desktop"), telegram},
    {QLatin1String("com.skype.Client"), skype},
    {QLatin1String("com.google.Chrome"), chrome},
    {QLatin1String("org.chromium.Chromium"), chromium},
    {QLatin1String("org.mozilla.firefox"), firefox},
    {QLatin1String("com.microsoft.Edge"), edge},
    {QLatin1String("com.brave.Browser"), brave},
    {QLatin1String("com.vivaldi.Vivaldi"), vivaldi},
    {QLatin1String("com.opera.Opera"), opera},
};

// Executables of the vendors' own packages and of the distributions'.
constexpr Mapping executables[] = {
    {QLatin1String("zoom"), zoom},                 // /opt/zoom/zoom
    {QLatin1String("teams"), teams},               // /usr/share/teams/teams
    {QLatin1String("teams-for-linux"), teams},     // /opt/teams-for-linux/teams-for-linux
    {QLatin1String("slack"), slack},               // /usr/lib/slack/slack
    {QLatin1String("Discord"), discord},           // /usr/share/discord/Discord
    {QLatin1String("DiscordPTB"), discord},
    {QLatin1String("DiscordCanary"), discord},
    {QLatin1String("signal-desktop"), signal},     // /opt/Signal/signal-desktop
    {QLatin1String("telegram-desktop"), telegram}, // Debian and most distributions
    {QLatin1String("Telegram"), telegram},         // the vendor's archive
    {QLatin1String("skypeforlinux"), skype},       // /usr/share/skypeforlinux/skypeforlinux
    {QLatin1String("chrome"), chrome},             // /opt/google/chrome/chrome
    {QLatin1String("chromium"), chromium},         // /usr/lib/chromium/chromium
    {QLatin1String("chromium-browser"), chromium},
    {QLatin1String("firefox"), firefox},
    {QLatin1String("firefox-esr"), firefox},       // /usr/lib/firefox-esr/firefox-esr
    {QLatin1String("firefox-bin"), firefox},
    {QLatin1String("msedge"), edge},               // /opt/microsoft/msedge/msedge
    {QLatin1String("brave"), brave},               // /opt/brave.com/brave/brave
    {QLatin1String("vivaldi-bin"), vivaldi},       // /opt/vivaldi/vivaldi-bin
    {QLatin1String("opera"), opera},               // /usr/lib/x86_64-linux-gnu/opera/opera
};

// Desktop entries of the vendors' packages whose names are no executable's:
// the application ids their windows have under Wayland.
constexpr Mapping desktopEntries[] = {
    {QLatin1String("google-chrome"), chrome},   // google-chrome.desktop
    {QLatin1String("brave-browser"), brave},    // brave-browser.desktop
    {QLatin1String("microsoft-edge"), edge},    // microsoft-edge.desktop
    {QLatin1String("vivaldi-stable"), vivaldi}, // vivaldi-stable.desktop
};

// Returns the first entry whose linuxName equals `name` under `sensitivity`, or an empty string.
// An empty `name` never matches. Because the first match wins, a later duplicate linuxName would
// never be reached. For example, "DiscordPTB" gives "com.hnc.Discord", but "discordptb" gives
// nothing under the default case-sensitive compare.
template <std::size_t N>
QString lookUp(const Mapping (&table)[N], const QString& name, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) {
    if (name.isEmpty()) return {};
    for (const Mapping& mapping : table)
        if (QString::compare(mapping.linuxName, name, sensitivity) == 0) return mapping.applicationId;
    return {};
}

} // namespace

// All three lookups are evaluated before the loop, and the first non-empty one wins. For the X11
// class "Google-chrome", desktopIds has no match, and desktopEntries matches "google-chrome"
// regardless of case, giving "com.google.Chrome". For "firefox-esr", only executables matches,
// giving "org.mozilla.firefox".
QString applicationIdForWindow(const QString& windowApplicationId) {
    for (const QString& known : {lookUp(desktopIds, windowApplicationId, Qt::CaseInsensitive),
                                 lookUp(desktopEntries, windowApplicationId, Qt::CaseInsensitive),
                                 lookUp(executables, windowApplicationId, Qt::CaseInsensitive)})
        if (!known.isEmpty()) return known;
    // An unknown id, including an empty one, is returned unchanged.
    return windowApplicationId;
}

// Only desktopIds is consulted for the Flatpak id and "application.id", and the compare is
// case-sensitive. The Flatpak id is tried first, so it wins when both are known.
QString applicationIdFor(const QString& executable, const QString& flatpakId, const QString& applicationId) {
    for (const QString& id : {flatpakId, applicationId})
        if (QString known = lookUp(desktopIds, id); !known.isEmpty()) return known;
    // lastIndexOf gives -1 when there is no slash, so mid(0) keeps the whole name.
    // "/opt/google/chrome/chrome" becomes "chrome".
    const QString fileName = executable.mid(executable.lastIndexOf(u'/') + 1);
    // The compare is case-sensitive, so "Discord" matches but "discord" does not.
    if (QString known = lookUp(executables, fileName); !known.isEmpty()) return known;
    // For an unknown application, a non-empty Flatpak id is preferred over "application.id".
    return flatpakId.isEmpty() ? applicationId : flatpakId;
}

} // namespace tandemo
