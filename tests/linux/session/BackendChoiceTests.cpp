// Which backend serves each capability, from what the session offers: the
// one table of candidates and the pure choice over it.
#include "platform/linux/session/BackendChoice.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tandemo::session {

// Lets gtest print a Choice in failure messages, in the same text that describe() gives.
void PrintTo(const Choice& choice, std::ostream* out) { *out << describe(choice).toStdString(); }

namespace {

using F = Feature;
using C = Capability;

// Expected backend names in the order chooseBackends returns its five choices: keys, insert,
// clipboard, frontmost, windows.
struct Chosen {
    const char* keys;
    const char* insert;
    const char* clipboard;
    const char* frontmost;
    const char* windows;
};

// Keeps the order of the choices, so comparing against namesOf also checks which capability each
// choice belongs to.
std::vector<QString> backendsOf(const std::vector<Choice>& choices) {
    std::vector<QString> names;
    for (const Choice& choice : choices) names.push_back(choice.backend);
    return names;
}

std::vector<QString> namesOf(const Chosen& chosen) {
    return {QString::fromLatin1(chosen.keys), QString::fromLatin1(chosen.insert), QString::fromLatin1(chosen.clipboard),
            QString::fromLatin1(chosen.frontmost), QString::fromLatin1(chosen.windows)};
}

// Empty overrides throughout, so only the session type, its features and the table's order decide.
TEST(BackendChoiceTest, EachSessionGetsTheBestBackendItOffersPerCapability) {
    struct Case {
        const char* session;
        SessionOffer offer;
        Chosen expected;
    };
    // The cases pin down several precedences. For keys, opted-in keyboard devices beat the shell
    // extension, which beats the portal's shortcuts, which beats commands; devices that are only
    // readable are ignored. For insert, the shell extension or KWin fake input beats the portal's
    // remote desktop. For clipboard, the shell extension beats data-control, which beats qt. Any
    // feature belonging to the other session type counts for nothing, and an unknown session gets
    // "none" everywhere except keys, which falls back to command.
    const Case cases[] = {
        {"X11 with XInput 2.1 and XTEST",
         {SessionType::x11, {F::x11RawKeys, F::x11KeySynthesis, F::accessibilityBus}},
         {"xinput2", "xtest", "qt", "ewmh", "ewmh"}},
        {"X11 without the extensions",
         {SessionType::x11, {F::accessibilityBus}},
         {"command", "none", "qt", "ewmh", "ewmh"}},
        {"wlroots compositor (sway)",
         {SessionType::wayland,
          {F::waylandDataControl, F::waylandVirtualKeyboard, F::waylandForeignToplevel, F::accessibilityBus}},
         {"command", "virtual-keyboard", "data-control", "atspi", "foreign-toplevel"}},
        {"KWin: clipboard control, no virtual keyboard",
         {SessionType::wayland, {F::waylandDataControl, F::accessibilityBus}},
         {"command", "none", "data-control", "atspi", "none"}},
        {"GNOME: neither protocol",
         {SessionType::wayland, {F::accessibilityBus}},
         {"command", "none", "qt", "atspi", "none"}},
        {"Wayland without the accessibility bus",
         {SessionType::wayland, {F::waylandDataControl, F::waylandVirtualKeyboard}},
         {"command", "virtual-keyboard", "data-control", "none", "none"}},
        {"a window list counts for nothing under X11",
         {SessionType::x11, {F::x11RawKeys, F::x11KeySynthesis, F::waylandForeignToplevel}},
         {"xinput2", "xtest", "qt", "ewmh", "ewmh"}},
        {"X11 features count for nothing under Wayland (Xwayland)",
         {SessionType::wayland, {F::x11RawKeys, F::x11KeySynthesis}},
         {"command", "none", "qt", "none", "none"}},
        {"KDE Plasma: KWin lets this program fake input, and the portal",
         {SessionType::wayland,
          {F::waylandDataControl, F::kwinFakeInput, F::portalGlobalShortcuts, F::portalRemoteDesktop,
           F::accessibilityBus}},
         {"global-shortcuts", "kwin-fake-input", "data-control", "atspi", "none"}},
        {"KDE Plasma: KWin lets this program fake input and read its window list",
         {SessionType::wayland,
          {F::waylandDataControl, F::kwinFakeInput, F::kwinWindowList, F::portalGlobalShortcuts,
           F::portalRemoteDesktop, F::accessibilityBus}},
         {"global-shortcuts", "kwin-fake-input", "data-control", "atspi", "plasma-windows"}},
        {"KWin's window list counts for nothing under X11",
         {SessionType::x11, {F::x11RawKeys, F::x11KeySynthesis, F::kwinWindowList}},
         {"xinput2", "xtest", "qt", "ewmh", "ewmh"}},
        {"KDE Plasma where KWin keeps fake input from this program",
         {SessionType::wayland,
          {F::waylandDataControl, F::portalGlobalShortcuts, F::portalRemoteDesktop, F::accessibilityBus}},
         {"global-shortcuts", "remote-desktop", "data-control", "atspi", "none"}},
        {"GNOME 48: the portal, no clipboard protocol",
         {SessionType::wayland, {F::portalGlobalShortcuts, F::portalRemoteDesktop, F::accessibilityBus}},
         {"global-shortcuts", "remote-desktop", "qt", "atspi", "none"}},
        {"GNOME 43 with Tandemo's shell extension",
         {SessionType::wayland, {F::gnomeShellExtension, F::portalRemoteDesktop, F::accessibilityBus}},
         {"gnome-shell", "gnome-shell", "gnome-shell", "atspi", "none"}},
        {"GNOME 43 with the shell extension off: the portal",
         {SessionType::wayland, {F::portalRemoteDesktop, F::accessibilityBus}},
         {"command", "remote-desktop", "qt", "atspi", "none"}},
        {"GNOME 48: the shell extension's key over the portal's shortcut",
         {SessionType::wayland,
          {F::gnomeShellExtension, F::portalGlobalShortcuts, F::portalRemoteDesktop, F::accessibilityBus}},
         {"gnome-shell", "gnome-shell", "gnome-shell", "atspi", "none"}},
        {"keyboard devices opted into win over the shell extension's key",
         {SessionType::wayland, {F::keyboardDevicesChosen, F::keyboardDevicesReadable, F::gnomeShellExtension}},
         {"evdev", "gnome-shell", "gnome-shell", "none", "none"}},
        {"the shell extension counts for nothing under X11",
         {SessionType::x11, {F::x11RawKeys, F::x11KeySynthesis, F::gnomeShellExtension}},
         {"xinput2", "xtest", "qt", "ewmh", "ewmh"}},
        {"keyboard devices opted into win over the desktop's shortcuts",
         {SessionType::wayland,
          {F::keyboardDevicesChosen, F::keyboardDevicesReadable, F::portalGlobalShortcuts, F::portalRemoteDesktop}},
         {"evdev", "remote-desktop", "qt", "none", "none"}},
        {"keyboard devices readable but not opted into are left alone",
         {SessionType::wayland, {F::keyboardDevicesReadable, F::waylandVirtualKeyboard}},
         {"command", "virtual-keyboard", "qt", "none", "none"}},
        {"keyboard devices count for nothing under X11",
         {SessionType::x11, {F::keyboardDevicesChosen, F::keyboardDevicesReadable, F::portalGlobalShortcuts}},
         {"command", "none", "qt", "ewmh", "ewmh"}},
        {"no display at all", {SessionType::unknown, {}}, {"command", "none", "none", "none", "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        // SCOPED_TRACE adds the case's description to any failure inside the loop.
        EXPECT_EQ(backendsOf(chooseBackends(c.offer, candidates(), {})), namesOf(c.expected));
    }
}

// For a GNOME session with only the accessibility bus, the five choices cover four readiness
// levels. The keys note names the command to bind, and describe() prints "capability: backend
// (readiness; note)", leaving out the note when there is none.
TEST(BackendChoiceTest, ReadinessTellsWhatTheUserMustDoOrMisses) {
    const SessionOffer gnome{SessionType::wayland, {F::accessibilityBus}};
    const std::vector<Choice> choices = chooseBackends(gnome, candidates(), {});
    // Checked first, so the fixed indexes below cannot read past the end.
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(choices[0].readiness, Readiness::needsSetUp);
    EXPECT_TRUE(choices[0].note.contains(QLatin1String("tandemo --dictation-key press")));
    EXPECT_EQ(choices[1].readiness, Readiness::missing);
    EXPECT_EQ(choices[2].readiness, Readiness::limited);
    EXPECT_EQ(choices[3].readiness, Readiness::ready);
    EXPECT_EQ(describe(choices[1]), QStringLiteral("insert: none (missing)"));
    EXPECT_EQ(describe(choices[2]),
              QStringLiteral("clipboard: qt (limited; only while a window of Tandemo has the focus)"));
    // No window list: what the application does instead goes into the log.
    EXPECT_EQ(describe(choices[4]), QStringLiteral("windows: none (missing; browser calls are noticed by their use of "
                                                   "the microphone while the calendar has a meeting, not by window "
                                                   "titles)"));
}

// Devices that were opted into but are not yet readable still choose evdev. They are marked as
// needing set-up, and the note gives the group command.
TEST(BackendChoiceTest, KeyboardDevicesTheUserMayNotReadYetNeedTheInputGroup) {
    const SessionOffer optedIn{SessionType::wayland, {F::keyboardDevicesChosen, F::portalGlobalShortcuts}};
    const Choice keys = chooseBackends(optedIn, candidates(), {})[0];
    EXPECT_EQ(keys.backend, QStringLiteral("evdev"));
    EXPECT_EQ(keys.readiness, Readiness::needsSetUp);
    EXPECT_TRUE(keys.note.contains(QLatin1String("sudo usermod -aG input $USER"))) << keys.note.toStdString();

    const SessionOffer readable{SessionType::wayland, {F::keyboardDevicesChosen, F::keyboardDevicesReadable}};
    // Once the devices are readable, describe shows only the note. No readiness word appears.
    EXPECT_EQ(describe(chooseBackends(readable, candidates(), {})[0]),
              QStringLiteral("keys: evdev (reads only the dictation key and Escape)"));
}

// Even when the session offers the portal, both portal backends wait for set-up until the user
// consents.
TEST(BackendChoiceTest, PortalBackendsWaitForTheUsersConsent) {
    const SessionOffer gnome{SessionType::wayland, {F::portalGlobalShortcuts, F::portalRemoteDesktop}};
    const std::vector<Choice> choices = chooseBackends(gnome, candidates(), {});
    EXPECT_EQ(choices[0].readiness, Readiness::needsSetUp);
    EXPECT_EQ(choices[1].readiness, Readiness::needsSetUp);
    EXPECT_TRUE(choices[1].note.contains(QLatin1String("control the keyboard")));
}

TEST(BackendChoiceTest, AnOverridePicksABackendOrNoneWhateverTheSessionOffers) {
    const SessionOffer sway{SessionType::wayland,
                            {F::waylandDataControl, F::waylandVirtualKeyboard, F::accessibilityBus}};
    // Entries may be separated by commas, spaces or both.
    const Overrides overrides = parseOverrides(QStringLiteral("clipboard=qt, insert=none keys=xinput2"));
    EXPECT_TRUE(overrides.problems.isEmpty());
    QStringList problems;
    const std::vector<Choice> choices = chooseBackends(sway, candidates(), overrides, &problems);
    // The overrides win even where the session would choose otherwise. xinput2 is chosen here in a
    // Wayland session, and "none" is chosen for insert.
    EXPECT_EQ(backendsOf(choices), namesOf({"xinput2", "none", "qt", "atspi", "none"}));
    EXPECT_TRUE(problems.isEmpty());
    // The forced flag marks choices made by an override, and describe reports them as chosen by
    // TANDEMO_BACKENDS.
    EXPECT_TRUE(choices[0].forced);
    // A backend offered in several session types is taken as this session's.
    EXPECT_EQ(choices[2].readiness, Readiness::limited);
    EXPECT_EQ(describe(choices[1]), QStringLiteral("insert: none (chosen by TANDEMO_BACKENDS; missing)"));
    // Capabilities without an override keep the normal choice and are not marked forced.
    EXPECT_FALSE(choices[3].forced);
}

TEST(BackendChoiceTest, OverridesThatCannotBeMetAreReportedAndLeftOut) {
    const Overrides overrides = parseOverrides(QStringLiteral("keys=xtest,sound=pulse,clipboard,=qt,insert=xtest"));
    // The parser reports three kinds of entry: an unknown capability, one without "=", and one
    // with an empty capability. Each is reported in input order and the rest are kept.
    EXPECT_EQ(overrides.problems,
              QStringList({QStringLiteral("cannot read \"sound=pulse\""), QStringLiteral("cannot read \"clipboard\""),
                           QStringLiteral("cannot read \"=qt\"")}));
    QStringList problems;
    const std::vector<Choice> choices =
        chooseBackends({SessionType::x11, {F::x11RawKeys}}, candidates(), overrides, &problems);
    // xtest exists only as an insert backend, so keys=xtest is reported here instead of by the
    // parser.
    EXPECT_EQ(problems, QStringList(QStringLiteral("keys has no backend \"xtest\"")));
    EXPECT_EQ(backendsOf(choices), namesOf({"xinput2", "xtest", "qt", "ewmh", "ewmh"}));
    // The unmet keys override falls back to the normal choice, xinput2, without the forced flag.
    // insert=xtest is still applied.
    EXPECT_FALSE(choices[0].forced);
    EXPECT_TRUE(choices[1].forced);
}

TEST(BackendChoiceTest, FurtherCandidatesPlugIntoTheTableInTheirOrder) {
    // A backend that needs a feature comes first where the session offers it
    // and steps aside where it does not.
    std::vector<Candidate> table = candidates();
    table.insert(
        table.begin(),
        Candidate{
            C::keys, QLatin1String("better"), SessionType::wayland, {F::waylandVirtualKeyboard}, Readiness::ready, {}});
    const SessionOffer with{SessionType::wayland, {F::waylandVirtualKeyboard}};
    const SessionOffer without{SessionType::wayland, {}};
    EXPECT_EQ(chooseBackends(with, table, {})[0].backend, QStringLiteral("better"));
    // Without its feature, the new entry is skipped and keys falls back to command.
    EXPECT_EQ(chooseBackends(without, table, {})[0].backend, QStringLiteral("command"));
}

// Arguments are WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY. A Wayland display or session type
// makes the session Wayland; "x11" or any DISPLAY makes it X11; anything else, such as "tty",
// leaves it unknown.
TEST(SessionTypeTest, WaylandWinsOverItsXwaylandDisplay) {
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        const char* display;
        SessionType expected;
    };
    const Case cases[] = {
        {"wayland-0", "wayland", ":0", SessionType::wayland},
        {"wayland-0", "", "", SessionType::wayland},
        {"", "wayland", "", SessionType::wayland},
        {"", "x11", ":0", SessionType::x11},
        {"", "", ":1", SessionType::x11},
        {"", "tty", "", SessionType::unknown},
        {"", "", "", SessionType::unknown},
    };
    // The streamed values name the failing case, because there is no SCOPED_TRACE here.
    for (const Case& c : cases)
        EXPECT_EQ(detectSessionType(QString::fromLatin1(c.waylandDisplay), QString::fromLatin1(c.sessionType),
                                    QString::fromLatin1(c.display)),
                  c.expected)
            << c.waylandDisplay << " / " << c.sessionType << " / " << c.display;
}

} // namespace
} // namespace tandemo::session
