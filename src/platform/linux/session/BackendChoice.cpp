/*
 * Chooses one backend for each capability from what the session offers. It detects the session
 * type from three strings, converts enums to and from names, holds a fixed table of candidates in
 * order of preference, and parses override text such as "keys=evdev, insert=xtest".
 * chooseBackends() takes an override first, else the first table row whose session matches and
 * whose needed features are all offered, else reports the capability missing. describe() turns one
 * choice into a line of text.
 */
#include "BackendChoice.h"

#include <QRegularExpression>

#include <algorithm>

namespace tandemo::session {

SessionType detectSessionType(const QString& waylandDisplay, const QString& sessionType, const QString& display) {
    // Wayland wins over X11: a non-empty waylandDisplay makes the session wayland even when
    // sessionType says "x11". With all three empty the type is unknown.
    if (!waylandDisplay.isEmpty() || sessionType == QLatin1String("wayland")) return SessionType::wayland;
    if (sessionType == QLatin1String("x11") || !display.isEmpty()) return SessionType::x11;
    return SessionType::unknown;
}

QLatin1String nameOf(SessionType type) {
    switch (type) {
    case SessionType::x11: return QLatin1String("x11");
    case SessionType::wayland: return QLatin1String("wayland");
    // Values outside the enum fall through to "unknown" as well.
    case SessionType::unknown: break;
    }
    return QLatin1String("unknown");
}

const std::vector<Capability>& allCapabilities() {
    // The order here is the order of chooseBackends()' result and of the search in
    // capabilityNamed().
    static const std::vector<Capability> all{Capability::keys, Capability::insert, Capability::clipboard,
                                             Capability::frontmost, Capability::windows};
    return all;
}

QLatin1String nameOf(Capability capability) {
    switch (capability) {
    case Capability::keys: return QLatin1String("keys");
    case Capability::insert: return QLatin1String("insert");
    case Capability::clipboard: return QLatin1String("clipboard");
    case Capability::frontmost: return QLatin1String("frontmost");
    case Capability::windows: return QLatin1String("windows");
    }
    return QLatin1String("?");
}

std::optional<Capability> capabilityNamed(QStringView name) {
    for (Capability capability : allCapabilities())
        if (name == nameOf(capability)) return capability;
    return std::nullopt;
}

QLatin1String nameOf(Readiness readiness) {
    switch (readiness) {
    case Readiness::ready: return QLatin1String("ready");
    case Readiness::needsSetUp: return QLatin1String("needs set-up");
    case Readiness::limited: return QLatin1String("limited");
    case Readiness::missing: return QLatin1String("missing");
    }
    return QLatin1String("?");
}

const std::vector<Candidate>& candidates() {
    using C = Capability;
    using F = Feature;
    constexpr auto x11 = SessionType::x11;
    constexpr auto wayland = SessionType::wayland;
    // For each capability, rows appear in order of preference. A session of nullopt fits every
    // session, and empty needs are always met. The keys "command" row therefore matches
    // everywhere, even in an unknown session, and the Wayland "qt" clipboard row is the limited
    // fallback. With keyboard devices chosen but not readable, the first evdev row fails and the
    // second gives needsSetUp.
    static const std::vector<Candidate> table{
        {C::keys, QLatin1String("xinput2"), x11, {F::x11RawKeys}, Readiness::ready, {}},
        // The user asked for the keyboard devices: they see a bare key on any desktop.
        {C::keys, QLatin1String("evdev"), wayland, {F::keyboardDevicesChosen, F::keyboardDevicesReadable},
         Readiness::ready, QLatin1String("reads only the dictation key and Escape")},
        {C::keys, QLatin1String("evdev"), wayland, {F::keyboardDevicesChosen}, Readiness::needsSetUp,
         QLatin1String("join the input group (sudo usermod -aG input $USER), then log in again")},
        // GNOME: the shell grabs the key for Tandemo and tells of its presses and releases.
        {C::keys, QLatin1String("gnome-shell"), wayland, {F::gnomeShellExtension}, Readiness::ready, {}},
        {C::keys, QLatin1String("global-shortcuts"), wayland, {F::portalGlobalShortcuts}, Readiness::needsSetUp,
         QLatin1String("confirm the shortcut's key when the desktop asks, or give it one in its shortcut settings")},
        {C::keys, QLatin1String("command"), std::nullopt, {}, Readiness::needsSetUp,
         QLatin1String("bind the key to `tandemo --dictation-key press` and `tandemo --dictation-key release`, or "
                       "to `tandemo --dictation-key toggle`, in the desktop's keyboard settings")},

        {C::insert, QLatin1String("xtest"), x11, {F::x11KeySynthesis}, Readiness::ready, {}},
        {C::insert, QLatin1String("virtual-keyboard"), wayland, {F::waylandVirtualKeyboard}, Readiness::ready, {}},
        {C::insert, QLatin1String("kwin-fake-input"), wayland, {F::kwinFakeInput}, Readiness::ready, {}},
        {C::insert, QLatin1String("gnome-shell"), wayland, {F::gnomeShellExtension}, Readiness::ready, {}},
        // Pastes, or types the text where no clipboard reaches the focused application.
        {C::insert, QLatin1String("remote-desktop"), wayland, {F::portalRemoteDesktop}, Readiness::needsSetUp,
         QLatin1String("allow Tandemo to control the keyboard when the desktop asks, once")},

        {C::clipboard, QLatin1String("qt"), x11, {}, Readiness::ready, {}},
        {C::clipboard, QLatin1String("data-control"), wayland, {F::waylandDataControl}, Readiness::ready, {}},
        {C::clipboard, QLatin1String("gnome-shell"), wayland, {F::gnomeShellExtension}, Readiness::ready, {}},
        {C::clipboard,
         QLatin1String("qt"),
         wayland,
         {},
         Readiness::limited,
         QLatin1String("only while a window of Tandemo has the focus")},

        {C::frontmost, QLatin1String("ewmh"), x11, {}, Readiness::ready, {}},
        {C::frontmost, QLatin1String("atspi"), wayland, {F::accessibilityBus}, Readiness::ready, {}},

        {C::windows, QLatin1String("ewmh"), x11, {}, Readiness::ready, {}},
        {C::windows, QLatin1String("foreign-toplevel"), wayland, {F::waylandForeignToplevel}, Readiness::ready, {}},
        {C::windows, QLatin1String("plasma-windows"), wayland, {F::kwinWindowList}, Readiness::ready, {}},
    };
    return table;
}

Overrides parseOverrides(const QString& text) {
    Overrides overrides;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // Pairs are separated by commas or whitespace, so "keys=evdev insert=xtest" reads as two
    // pairs.
    for (const QString& pair : text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        const auto capability = equals > 0 ? capabilityNamed(QStringView(pair).left(equals)) : std::nullopt;
        const QString backend = equals > 0 ? pair.mid(equals + 1) : QString();
        // A pair without '=', with '=' first, with an unknown capability or with an empty backend
        // is reported and skipped. The backend name itself is checked only by chooseBackends().
        if (!capability || backend.isEmpty()) {
            overrides.problems << QStringLiteral("cannot read \"%1\"").arg(pair);
            continue;
        }
        // A later pair for the same capability replaces an earlier one.
        overrides.picks[*capability] = backend;
    }
    return overrides;
}

namespace {

bool offers(const SessionOffer& offer, const Candidate& candidate) {
    // A row bound to another session never fits, and an unknown session fits only rows without a
    // session.
    if (candidate.session && *candidate.session != offer.type) return false;
    return std::all_of(candidate.needs.begin(), candidate.needs.end(),
                       [&offer](Feature feature) { return offer.has(feature); });
}

Choice choiceOf(const Candidate& candidate, bool forced) {
    return {candidate.capability, QString(candidate.backend), candidate.readiness, QString(candidate.note), forced};
}

// What the application does without the capability, where it does well enough.
QLatin1String withoutIt(Capability capability) {
    // Only windows has such a note; every other capability gets an empty one.
    if (capability == Capability::windows)
        return QLatin1String("browser calls are noticed by their use of the microphone while the calendar has a "
                             "meeting, not by window titles");
    return {};
}

Choice nothingFor(Capability capability, bool forced) {
    return {capability, QString(noBackend), Readiness::missing, QString(withoutIt(capability)), forced};
}

} // namespace

std::vector<Choice> chooseBackends(const SessionOffer& offer, const std::vector<Candidate>& table,
                                   const Overrides& overrides, QStringList* problems) {
    std::vector<Choice> choices;
    for (Capability capability : allCapabilities()) {
        std::optional<Choice> choice;
        if (auto pick = overrides.picks.find(capability); pick != overrides.picks.end()) {
            // The table search below still runs and replaces this only if a row carries the same
            // name.
            if (pick->second == noBackend) choice = nothingFor(capability, true);
            // A backend that serves several session types: the one of this
            // session, else the first.
            const Candidate* named = nullptr;
            // A forced pick ignores the offered features and the session: "keys=xinput2" on
            // Wayland yields xinput2, marked as forced. For "clipboard=qt", the Wayland session
            // gets the limited Wayland row, while X11 gets the first row.
            for (const Candidate& candidate : table) {
                if (candidate.capability != capability || candidate.backend != pick->second) continue;
                if (!named || (candidate.session == offer.type && named->session != offer.type)) named = &candidate;
            }
            if (named) choice = choiceOf(*named, true);
            // An unknown name is reported, when a list was given, and the capability falls back to
            // the automatic choice below.
            if (!choice && problems)
                *problems << QStringLiteral("%1 has no backend \"%2\"").arg(nameOf(capability), pick->second);
        }
        for (const Candidate& candidate : table) {
            if (choice) break;
            if (candidate.capability == capability && offers(offer, candidate)) choice = choiceOf(candidate, false);
        }
        // Not forced: nothing in the table fits this session.
        choices.push_back(choice.value_or(nothingFor(capability, false)));
    }
    return choices;
}

QString describe(const Choice& choice) {
    QString line = QString(nameOf(choice.capability)) + QStringLiteral(": ") + choice.backend;
    QStringList details;
    if (choice.forced) details << QStringLiteral("chosen by TANDEMO_BACKENDS");
    if (choice.readiness != Readiness::ready) details << QString(nameOf(choice.readiness));
    if (!choice.note.isEmpty()) details << choice.note;
    // Details appear only when there are some; for example "clipboard: qt (limited; only while a
    // window of Tandemo has the focus)". A ready, unforced choice without a note is just "name:
    // backend".
    if (!details.isEmpty()) line += QStringLiteral(" (") + details.join(QStringLiteral("; ")) + u')';
    return line;
}

} // namespace tandemo::session
