/*
 * Checks the Linux mapping from what a process or window shows onto the catalogue's application
 * ids. A process is described by its executable (a bare name or a full path), its Flatpak id and
 * the application id property a client may set on itself; a window is described by its Wayland
 * application id or X11 class. One table, knownApplications, feeds two tests: one checks that
 * applicationIdFor gives each row's id, and the other checks that MeetingDetector::classify
 * accepts every such id. The remaining tests pin down which input wins, that executable names
 * match exactly, and how applicationIdForWindow treats names.
 */
#include "platform/linux/ApplicationIds.h"

#include "core/discovery/MeetingDetector.h"

#include <gtest/gtest.h>

namespace tandemo {
namespace {

// One table row. `application` is only a label printed when a check fails; the three QString
// inputs go to applicationIdFor in field order, and applicationId is the id it must return.
struct Expected {
    const char* application;
    QString executable;
    QString flatpakId;
    QString applicationIdProperty;
    QString applicationId;
};

// Each native package sits next to its Flatpak variant, and executables appear both as bare names
// and as full install paths, so both forms are covered. The last row has an unknown executable and
// no sandbox id, so its id can only come from the client property.
std::vector<Expected> knownApplications() {
    // A null QString stands for "not known" in any of the three inputs.
    const QString none;
    return {
        {"Zoom", "zoom", none, none, "us.zoom.xos"},
        {"Zoom (Flatpak)", "zoom", "us.zoom.Zoom", none, "us.zoom.xos"},
        {"Teams (classic)", "teams", none, none, "com.microsoft.teams2"},
        {"Teams for Linux", "teams-for-linux", none, none, "com.microsoft.teams2"},
        {"Teams for Linux (Flatpak)", "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux", none,
         "com.microsoft.teams2"},
        {"Slack", "slack", none, none, "com.tinyspeck.slackmacgap"},
        {"Slack (Flatpak)", "slack", "com.slack.Slack", none, "com.tinyspeck.slackmacgap"},
        {"Discord", "Discord", none, none, "com.hnc.Discord"},
        {"Discord PTB", "DiscordPTB", none, none, "com.hnc.Discord"},
        {"Discord (Flatpak)", "Discord", "com.discordapp.Discord", none, "com.hnc.Discord"},
        {"Signal", "signal-desktop", none, none, "org.whispersystems.signal-desktop"},
        {"Signal (Flatpak)", "signal-desktop", "org.signal.Signal", none, "org.whispersystems.signal-desktop"},
        {"Telegram (Debian)", "telegram-desktop", none, none, "ru.keepcoder.Telegram"},
        {"Telegram (vendor)", "Telegram", none, none, "ru.keepcoder.Telegram"},
        {"Telegram (Flatpak)", "telegram-desktop", "org.telegram.desktop", none, "ru.keepcoder.Telegram"},
        {"Skype", "skypeforlinux", none, none, "com.skype.skype"},
        {"Skype (Flatpak)", "skypeforlinux", "com.skype.Client", none, "com.skype.skype"},
        {"Chrome", "/opt/google/chrome/chrome", none, none, "com.google.Chrome"},
        {"Chrome (Flatpak)", "chrome", "com.google.Chrome", none, "com.google.Chrome"},
        {"Chromium (Debian)", "/usr/lib/chromium/chromium", none, none, "org.chromium.Chromium"},
        {"Chromium (older Ubuntu)", "chromium-browser", none, none, "org.chromium.Chromium"},
        {"Chromium (Flatpak)", "chromium", "org.chromium.Chromium", none, "org.chromium.Chromium"},
        {"Firefox", "firefox", none, none, "org.mozilla.firefox"},
        {"Firefox ESR", "/usr/lib/firefox-esr/firefox-esr", none, none, "org.mozilla.firefox"},
        {"Firefox (Flatpak)", "firefox", "org.mozilla.firefox", none, "org.mozilla.firefox"},
        {"Edge", "/opt/microsoft/msedge/msedge", none, none, "com.microsoft.edgemac"},
        {"Edge (Flatpak)", "msedge", "com.microsoft.Edge", none, "com.microsoft.edgemac"},
        {"Brave", "/opt/brave.com/brave/brave", none, none, "com.brave.Browser"},
        {"Brave (Flatpak)", "brave", "com.brave.Browser", none, "com.brave.Browser"},
        {"Vivaldi", "/opt/vivaldi/vivaldi-bin", none, none, "com.vivaldi.Vivaldi"},
        {"Vivaldi (Flatpak)", "vivaldi-bin", "com.vivaldi.Vivaldi", none, "com.vivaldi.Vivaldi"},
        {"Opera", "/usr/lib/x86_64-linux-gnu/opera/opera", none, none, "com.operasoftware.Opera"},
        {"Opera (Flatpak)", "opera", "com.opera.Opera", none, "com.operasoftware.Opera"},
        {"a client naming itself", "python3", none, "org.mozilla.firefox", "org.mozilla.firefox"},
    };
}

TEST(ApplicationIds, LinuxBuildsMapOntoTheCatalogue) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the label is
    // streamed into the failure message.
    for (const Expected& e : knownApplications())
        EXPECT_EQ(applicationIdFor(e.executable, e.flatpakId, e.applicationIdProperty), e.applicationId)
            << e.application;
}

// Each id that the mapping can produce must be one the meeting detector acts on, or mapping to it
// would lead nowhere.
TEST(ApplicationIds, EveryMappedApplicationIsACallApplicationOrABrowserOfTheCatalogue) {
    for (const Expected& e : knownApplications()) {
        const AudioProcess process{1, e.applicationId, true};
        // Every window title reads like a Google Meet call, so a browser has a title to be
        // classified by as well as a call application; the lambda ignores which id asks.
        const auto titles = [](const QString&) { return QStringList{QStringLiteral("Meet - abc-defg-hij")}; };
        // No process name is known for any pid, so classification rests on the id and the titles
        // alone.
        const auto noName = [](std::int32_t) { return std::optional<QString>(); };
        EXPECT_TRUE(MeetingDetector::classify({process}, 0, titles, noName, std::nullopt)) << e.application;
    }
}

// Known ids rank sandbox first, then client property, then executable. An unknown sandbox id loses
// to a known executable, and when nothing is known the sandbox id is kept, else the property, else
// nothing.
TEST(ApplicationIds, TheSandboxOutranksTheClientPropertyWhichOutranksTheExecutable) {
    // A sandboxed Chrome whose executable looks like Firefox is Chrome.
    EXPECT_EQ(applicationIdFor("firefox", "com.google.Chrome", "org.mozilla.firefox"), "com.google.Chrome");
    // With no sandbox id, the client property beats an executable that looks like Firefox.
    EXPECT_EQ(applicationIdFor("firefox", QString(), "com.brave.Browser"), "com.brave.Browser");
    // A known executable outranks an unknown sandbox id.
    EXPECT_EQ(applicationIdFor("zoom", "org.example.Zoomer", QString()), "us.zoom.xos");
    // Unknown applications keep the id they have, or none.
    EXPECT_EQ(applicationIdFor("recorder", "org.example.Recorder", "org.example.Other"), "org.example.Recorder");
    // Without a sandbox id, an unknown client property comes back unchanged.
    EXPECT_EQ(applicationIdFor("recorder", QString(), "org.example.Other"), "org.example.Other");
    // An unknown executable with no other input gives an empty id, as a wholly empty input does on
    // the next line.
    EXPECT_EQ(applicationIdFor("arecord", QString(), QString()), QString());
    EXPECT_EQ(applicationIdFor(QString(), QString(), QString()), QString());
    // Names are exact: letter case and look-alikes do not count.
    EXPECT_EQ(applicationIdFor("discord", QString(), QString()), QString());
    // A shared prefix is not enough: "zoomer" begins with "zoom" yet maps to nothing.
    EXPECT_EQ(applicationIdFor("zoomer", QString(), QString()), QString());
    // A directory path that names zoom is not the zoom executable.
    EXPECT_EQ(applicationIdFor("/opt/zoom/", QString(), QString()), QString());
}

// Unlike executables, window names match in any letter case: "Slack" and "Chromium" come as X11
// classes. Reverse-domain ids such as "us.zoom.Zoom" map just as short names do.
TEST(ApplicationIds, WindowsMapByTheirApplicationIdOrClass) {
    const struct {
        const char* window;
        const char* applicationId;
    } cases[] = {
        // Wayland application ids: the desktop entries' names.
        {"chromium", "org.chromium.Chromium"},
        {"google-chrome", "com.google.Chrome"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"brave-browser", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"us.zoom.Zoom", "us.zoom.xos"},
        {"zoom", "us.zoom.xos"},
        // X11 classes (under Xwayland too), whatever their letter case.
        {"Google-chrome", "com.google.Chrome"},
        {"Chromium", "org.chromium.Chromium"},
        {"Slack", "com.tinyspeck.slackmacgap"},
        // Unknown ones stay as they are.
        {"org.gnome.Nautilus", "org.gnome.Nautilus"},
        {"", ""},
    };
    // Unknown names, the empty one included, come back as they are rather than empty.
    for (const auto& c : cases)
        EXPECT_EQ(applicationIdForWindow(QString::fromLatin1(c.window)), QString::fromLatin1(c.applicationId))
            << c.window;
}

} // namespace
} // namespace tandemo
