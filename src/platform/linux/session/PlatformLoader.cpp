/*
 * Probes the desktop session for what it offers, picks one backend per capability, and builds
 * those backends behind the platform interfaces. probeSession fills a SessionOffer from the
 * environment, the X or Wayland connection, the session bus and the portal; PlatformLoader passes
 * it with the overrides to chooseBackends, then builds the workspace, keys, insertion and
 * clipboard in that order, because insertion asks the workspace for the front application. A
 * backend that cannot start turns its choice into none with a problem, and a do-nothing backend or
 * the key commands alone stand in. Everything built lives in Backends, owned by the loader, and
 * the accessors hand out references into it.
 */
#include "PlatformLoader.h"

#include "NullBackends.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/AtspiWorkspace.h"
#include "platform/linux/clipboard/QtPasteboard.h"
#include "platform/linux/evdev/EvdevKeyEvents.h"
#include "platform/linux/gnome/GnomeShellKeyEvents.h"
#include "platform/linux/gnome/GnomeShellKeySynth.h"
#include "platform/linux/gnome/GnomeShellPanelFocus.h"
#include "platform/linux/gnome/GnomeShellPasteboard.h"
#include "platform/linux/gnome/ShellExtension.h"
#include "platform/linux/keyaccess/LinuxKeyAccess.h"
#include "platform/linux/keys/MergedKeyEvents.h"
#include "platform/linux/kwin/KWinFakeInputKeySynth.h"
#include "platform/linux/kwin/PlasmaWindows.h"
#include "platform/linux/portal/GlobalShortcutsKeyEvents.h"
#include "platform/linux/portal/Portal.h"
#include "platform/linux/portal/RemoteDesktopKeySynth.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/ForeignToplevelWindows.h"
#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11KeyEvents.h"
#include "platform/linux/x11/X11KeySynth.h"
#include "platform/linux/x11/X11Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace tandemo::session {

namespace {

// Whether `service` is on the session bus or would be started there on a call.
bool onSessionBus(const QString& service) {
    // The bus is looked up on every call; a session without one offers none of these services.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Both questions wait for the bus's answer; a service that is only activatable counts, since a
    // call to it would start it.
    return bus.interface()->isServiceRegistered(service) ||
           bus.interface()->activatableServiceNames().value().contains(service);
}

// Opens the desktop's keyboard shortcut settings, where the dictation
// shortcut gets its key; nothing on a desktop without known ones.
// $XDG_CURRENT_DESKTOP lists the desktop's names, separated by colons.
void openShortcutSettings(const QString& desktop) {
    // For example "ubuntu:GNOME" splits into ubuntu and GNOME and opens GNOME's keyboard settings;
    // KDE is tested first, so a list naming both opens the KDE settings.
    const QStringList names = desktop.split(u':');
    if (names.contains(QLatin1String("KDE")))
        QProcess::startDetached(QStringLiteral("systemsettings"), {QStringLiteral("kcm_keys")});
    else if (names.contains(QLatin1String("GNOME")))
        QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")});
}

// The names the application in front goes by, for its paste chord: its
// application id, its name and the file name of its executable.
QStringList frontmostNames(const Workspace& workspace) {
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    if (!front) return {};
    // /proc/<pid>/exe links to the running executable; when the link cannot be read, symLinkTarget
    // gives an empty string, which is removed below along with an empty id or name.
    const QString executable =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(front->pid))).fileName();
    QStringList names{front->id, front->name, executable};
    names.removeAll(QString());
    return names;
}

} // namespace

ProbedSession probeSession(bool readKeyboardDevices) {
    ProbedSession session;
    session.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // The session type decides which of the probes below run; an unknown session gets only the
    // accessibility bus probe.
    session.offer.type = detectSessionType(qEnvironmentVariable("WAYLAND_DISPLAY"),
                                           qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("DISPLAY"));
    std::set<Feature>& features = session.offer.features;
    if (session.offer.type == SessionType::x11) {
        // The X connection is only asked about its extensions here and is not kept in the session.
        if (auto x = x11::Connection::open()) {
            if (x->hasRawKeyEvents()) features.insert(Feature::x11RawKeys);
            if (x->hasKeySynthesis()) features.insert(Feature::x11KeySynthesis);
        }
    }
    if (session.offer.type == SessionType::wayland) {
        session.wayland = wayland::Connection::open();
        // Data control and the virtual keyboard count only when the compositor gave a seat; the
        // window-list and KWin globals below count without one.
        if (session.wayland && session.wayland->seat()) {
            if (session.wayland->offers("zwlr_data_control_manager_v1")) features.insert(Feature::waylandDataControl);
            if (session.wayland->offers("zwp_virtual_keyboard_manager_v1"))
                features.insert(Feature::waylandVirtualKeyboard);
        }
        if (session.wayland && session.wayland->offers("zwlr_foreign_toplevel_manager_v1"))
            features.insert(Feature::waylandForeignToplevel);
        // KWin shows these globals only to programs their desktop file allows.
        if (session.wayland && session.wayland->offers("org_kde_kwin_fake_input"))
            features.insert(Feature::kwinFakeInput);
        if (session.wayland && session.wayland->offers("org_kde_plasma_window_management"))
            features.insert(Feature::kwinWindowList);
        // The extension connection is kept in the session so that the gnome-shell backends and
        // keepPanelsUnfocused can use it; it is probed only in Wayland sessions.
        session.gnomeShell = gnome::ShellExtension::connect(QDBusConnection::sessionBus());
        if (session.gnomeShell) features.insert(Feature::gnomeShellExtension);
        // The portal is asked only when its service is on the bus or can be started; waitFor runs
        // each check to its end here, so the probe holds up its caller until the portal answers.
        if (onSessionBus(portal::desktopService())) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (QCoro::waitFor(portal::GlobalShortcutsKeyEvents::isAvailable(bus)))
                features.insert(Feature::portalGlobalShortcuts);
            if (QCoro::waitFor(portal::RemoteDesktopKeySynth::isAvailable(bus)))
                features.insert(Feature::portalRemoteDesktop);
        }
        // The opt-in is recorded whether or not a device can be read now; being readable is a
        // separate feature.
        if (readKeyboardDevices) {
            features.insert(Feature::keyboardDevicesChosen);
            if (evdev::EvdevKeyEvents::access() == evdev::EvdevKeyEvents::Access::readable)
                features.insert(Feature::keyboardDevicesReadable);
        }
    }
    // Probed in every session type, X11 and unknown included.
    if (onSessionBus(QStringLiteral("org.a11y.Bus"))) features.insert(Feature::accessibilityBus);
    return session;
}

// Reads the overrides from TANDEMO_BACKENDS, in the form parseOverrides takes, such as
// keys=command,clipboard=none.
Overrides overridesFromEnvironment() { return parseOverrides(qEnvironmentVariable("TANDEMO_BACKENDS")); }

// Everything the loader owns, kept behind one heap pointer so that the lambdas capturing &b stay
// valid for as long as the loader lives.
struct PlatformLoader::Backends {
    ProbedSession session;
    std::vector<Choice> choices;
    QStringList problems;

    std::function<keys::DictationKey()> dictationKey;
    Preferences& preferences;
    QString grantKey;

    // Always built, so keyEvents() has something to return when no key backend was built.
    keys::CommandKeyEvents keyCommands;
    std::unique_ptr<KeyEvents> chosenKeys;
    std::unique_ptr<keys::MergedKeyEvents> mergedKeys;
    std::unique_ptr<KeySynth> keySynth;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<wayland::WindowList> windowList;
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<keyaccess::LinuxKeyAccess> keyAccess;
    std::unique_ptr<gnome::GnomeShellPanelFocus> panelFocus;
    // The chosen backends whose state the set-up and canInsert() read.
    portal::GlobalShortcutsKeyEvents* shortcuts = nullptr;
    evdev::EvdevKeyEvents* keyboards = nullptr;
    portal::RemoteDesktopKeySynth* remoteDesktop = nullptr;

    // Members initialise in declaration order and dictationKey is declared before keyCommands, so
    // `key` is copied into dictationKey before keyCommands moves it away.
    Backends(std::function<keys::DictationKey()> key, Preferences& userPreferences, QString restoreTokenKey)
        : dictationKey(key), preferences(userPreferences), grantKey(std::move(restoreTokenKey)),
          keyCommands(std::move(key)) {}

    // Precondition: choices has an entry for `capability`; chooseBackends gives one per
    // capability. The reference stays valid because choices is never resized after construction.
    Choice& choiceFor(Capability capability) {
        return *std::find_if(choices.begin(), choices.end(),
                             [capability](const Choice& choice) { return choice.capability == capability; });
    }

    // A chosen backend that could not start: the capability goes unserved.
    void couldNotStart(Capability capability) {
        Choice& choice = choiceFor(capability);
        problems << QStringLiteral("%1: %2 could not start").arg(nameOf(capability), choice.backend);
        // The forced flag is kept so the report still shows that an override picked it, and the
        // note is cleared; for example keys picked as gnome-shell without the extension becomes
        // none, missing.
        choice = Choice{capability, QString(noBackend), Readiness::missing, QString(), choice.forced};
    }

    void buildWorkspace() {
        const QString& backend = choiceFor(Capability::frontmost).backend;
        // Any other frontmost backend, none included, gets a workspace that knows no front
        // application but still opens links, files and settings.
        if (backend == QLatin1String("ewmh")) workspace = std::make_unique<x11::X11Workspace>();
        else if (backend == QLatin1String("atspi")) workspace = std::make_unique<atspi::AtspiWorkspace>();
        else workspace = std::make_unique<NoFrontmostWorkspace>();
    }

    // Where the titles of other applications' windows come from: the X11
    // window manager's list by default, else the Wayland compositor's.
    atspi::AtspiAccessibility::WindowTitles buildWindows() {
        const QString& backend = choiceFor(Capability::windows).backend;
        // Both window lists are built on the probed Wayland connection; when create gives nothing,
        // no list is kept, which counts as not starting.
        if (backend == QLatin1String("foreign-toplevel"))
            windowList = wayland::ForeignToplevelWindows::create(session.wayland);
        else if (backend == QLatin1String("plasma-windows"))
            windowList = kwin::PlasmaWindows::create(session.wayland);
        if (windowList)
            return [list = windowList.get()](const QString& applicationId) { return list->titlesOf(applicationId); };
        // ewmh builds nothing here and hands on an empty function; any other backend without a
        // list, apart from none, is recorded as not started, and then every application gets no
        // titles.
        if (backend == QLatin1String("ewmh")) return {};
        if (backend != noBackend) couldNotStart(Capability::windows);
        return [](const QString&) { return QStringList(); };
    }

    void buildKeys() {
        // `backend` is a reference into choices, so after couldNotStart it reads none.
        const QString& backend = choiceFor(Capability::keys).backend;
        if (backend == QLatin1String("xinput2")) {
            chosenKeys = std::make_unique<x11::X11KeyEvents>();
        } else if (backend == QLatin1String("evdev")) {
            auto devices = std::make_unique<evdev::EvdevKeyEvents>(dictationKey);
            keyboards = devices.get();
            chosenKeys = std::move(devices);
        } else if (backend == QLatin1String("gnome-shell")) {
            // When the extension is missing nothing is built, and keyEvents() then hands out
            // keyCommands alone.
            if (session.gnomeShell)
                chosenKeys = std::make_unique<gnome::GnomeShellKeyEvents>(session.gnomeShell, dictationKey);
            else couldNotStart(Capability::keys);
        } else if (backend == QLatin1String("global-shortcuts")) {
            auto desktopShortcuts =
                std::make_unique<portal::GlobalShortcutsKeyEvents>(QDBusConnection::sessionBus(), dictationKey);
            shortcuts = desktopShortcuts.get();
            chosenKeys = std::move(desktopShortcuts);
        } else if (backend != QLatin1String("command")) {
            chosenKeys = std::make_unique<NullKeyEvents>();
        }
        // The key commands work beside any real backend.
        if (chosenKeys && backend != noBackend)
            mergedKeys =
                std::make_unique<keys::MergedKeyEvents>(std::vector<KeyEvents*>{chosenKeys.get(), &keyCommands});
    }

    void buildInsert() {
        const QString& backend = choiceFor(Capability::insert).backend;
        // Each call asks the workspace, so buildWorkspace must have run first; the lambda captures
        // this, which lives as long as the loader.
        const auto focusedNames = [this] { return frontmostNames(*workspace); };
        if (backend == QLatin1String("xtest")) {
            keySynth = std::make_unique<x11::X11KeySynth>();
        } else if (backend == QLatin1String("virtual-keyboard")) {
            keySynth = wayland::VirtualKeyboardKeySynth::create(session.wayland, focusedNames);
            if (!keySynth) couldNotStart(Capability::insert);
        } else if (backend == QLatin1String("kwin-fake-input")) {
            auto fakeInput = std::make_unique<kwin::KWinFakeInputKeySynth>(focusedNames);
            if (fakeInput->isAvailable()) keySynth = std::move(fakeInput);
            else couldNotStart(Capability::insert);
        } else if (backend == QLatin1String("gnome-shell")) {
            if (session.gnomeShell)
                keySynth = std::make_unique<gnome::GnomeShellKeySynth>(session.gnomeShell, focusedNames);
            else couldNotStart(Capability::insert);
        } else if (backend == QLatin1String("remote-desktop")) {
            auto keyboard = std::make_unique<portal::RemoteDesktopKeySynth>(QDBusConnection::sessionBus(), preferences,
                                                                            grantKey, focusedNames);
            remoteDesktop = keyboard.get();
            // Started at once: canInsert() follows its state, and the trust request starts it
            // again.
            remoteDesktop->start();
            keySynth = std::move(keyboard);
        }
        // Any other insert backend, none included, and any that could not start get NullKeySynth.
        if (!keySynth) keySynth = std::make_unique<NullKeySynth>();
    }

    void buildClipboard() {
        const QString& backend = choiceFor(Capability::clipboard).backend;
        if (backend == QLatin1String("qt")) {
            pasteboard = std::make_unique<clipboard::QtPasteboard>();
        } else if (backend == QLatin1String("data-control")) {
            pasteboard = wayland::DataControlPasteboard::create(session.wayland);
            if (!pasteboard) couldNotStart(Capability::clipboard);
        } else if (backend == QLatin1String("gnome-shell")) {
            if (session.gnomeShell) pasteboard = std::make_unique<gnome::GnomeShellPasteboard>(session.gnomeShell);
            else couldNotStart(Capability::clipboard);
        }
        // Any other clipboard backend, none included, and any that could not start get
        // NullPasteboard, which never reaches the focused application.
        if (!pasteboard) pasteboard = std::make_unique<NullPasteboard>();
    }

    bool canInsert() const {
        // It pastes where a clipboard reaches the focused application, else types.
        if (remoteDesktop) return remoteDesktop->state() == portal::RemoteDesktopKeySynth::State::ready;
        const auto ready = [this](Capability capability) {
            return std::any_of(choices.begin(), choices.end(), [capability](const Choice& choice) {
                return choice.capability == capability && choice.readiness == Readiness::ready;
            });
        };
        // Otherwise both choices must be ready: insert ready with clipboard needsSetUp gives
        // false.
        return ready(Capability::insert) && ready(Capability::clipboard);
    }

    keyaccess::KeySituation keySituation() {
        using Source = keyaccess::KeySituation::Source;
        // The session shows the key, or the shell extension takes it: nothing to set up.
        const QString& keys = choiceFor(Capability::keys).backend;
        // xinput2 and gnome-shell get the key with nothing for the user to set up.
        if (keys == QLatin1String("xinput2") || keys == QLatin1String("gnome-shell"))
            return {Source::sessionKeys, {}, false, false};
        // Only one of shortcuts and keyboards can be set, since each belongs to a different keys
        // backend.
        if (shortcuts) return {Source::desktopShortcut, shortcuts->dictationTrigger(), false, false};
        // For the keyboard devices, readability is checked afresh on every call.
        if (keyboards)
            return {Source::keyboardDevices,
                    {},
                    evdev::EvdevKeyEvents::access() == evdev::EvdevKeyEvents::Access::readable,
                    false};
        // command, none, and a backend that could not start end here, reporting whether a key
        // command has been run.
        return {Source::commands, {}, false, keyCommands.hasPerformed()};
    }
};

PlatformLoader::PlatformLoader(ProbedSession session, const Overrides& overrides,
                               std::function<keys::DictationKey()> dictationKey, Preferences& preferences,
                               QString grantKey)
    : m_backends(std::make_unique<Backends>(std::move(dictationKey), preferences, std::move(grantKey))) {
    Backends& b = *m_backends;
    b.session = std::move(session);
    // The overrides' own problems come first; chooseBackends appends its own to the same list.
    b.problems = overrides.problems;
    b.choices = chooseBackends(b.session.offer, candidates(), overrides, &b.problems);
    // Workspace first, since buildInsert's focusedNames reads it.
    b.buildWorkspace();
    b.buildKeys();
    b.buildInsert();
    b.buildClipboard();
    // In an X11 session, trust is AtspiAccessibility's X11 probe and asking again does nothing; in
    // other sessions trust means insertion works now.
    std::function<bool()> trustProbe = atspi::AtspiAccessibility::x11TrustProbe;
    std::function<void()> trustRequest;
    if (b.session.offer.type != SessionType::x11) {
        // &b points into the object owned by m_backends, so the lambda stays valid for the
        // loader's lifetime.
        trustProbe = [&b] { return b.canInsert(); };
        // Asking for the grant again asks the desktop for the keyboard again.
        trustRequest = [&b] {
            // Without the remote-desktop keyboard, asking again does nothing.
            if (b.remoteDesktop) b.remoteDesktop->start();
        };
    }
    // buildWindows runs here, as an argument, after the other builders; if it cannot start, it
    // still marks its choice before report() reads it.
    b.accessibility = std::make_unique<atspi::AtspiAccessibility>(x11::applicationIdOfProcess, std::move(trustProbe),
                                                                  b.buildWindows(), std::move(trustRequest));
    // The desktop name is copied into the lambda, so opening the settings reads the value probed
    // at start.
    b.keyAccess = std::make_unique<keyaccess::LinuxKeyAccess>(
        [&b] { return b.keySituation(); }, [desktop = b.session.desktop] { openShortcutSettings(desktop); });
}

PlatformLoader::~PlatformLoader() = default;

KeyEvents& PlatformLoader::keyEvents() {
    Backends& b = *m_backends;
    // The merged events when a real backend sits beside the commands, else the backend alone, else
    // the commands alone.
    if (b.mergedKeys) return *b.mergedKeys;
    if (b.chosenKeys) return *b.chosenKeys;
    return b.keyCommands;
}

keys::CommandKeyEvents& PlatformLoader::keyCommands() { return m_backends->keyCommands; }
KeySynth& PlatformLoader::keySynth() { return *m_backends->keySynth; }
Pasteboard& PlatformLoader::pasteboard() { return *m_backends->pasteboard; }
Workspace& PlatformLoader::workspace() { return *m_backends->workspace; }
Accessibility& PlatformLoader::accessibility() { return *m_backends->accessibility; }
KeyAccess& PlatformLoader::keyAccess() { return *m_backends->keyAccess; }
SessionType PlatformLoader::sessionType() const { return m_backends->session.offer.type; }
const std::vector<Choice>& PlatformLoader::choices() const { return m_backends->choices; }
// Same precondition as choiceFor: every capability has a choice.
const Choice& PlatformLoader::choice(Capability capability) const { return m_backends->choiceFor(capability); }
bool PlatformLoader::canInsert() const { return m_backends->canInsert(); }

// Only with the GNOME Shell extension; each call replaces the earlier panel focus with one for the
// new titles, and without the extension nothing happens.
void PlatformLoader::keepPanelsUnfocused(const QStringList& titles) {
    Backends& b = *m_backends;
    if (b.session.gnomeShell)
        b.panelFocus = std::make_unique<gnome::GnomeShellPanelFocus>(b.session.gnomeShell, titles);
}

// For example "platform: <type> session (GNOME)", then one describe line per capability, the keys
// line adding the dictation-key command when the commands are merged, then each problem prefixed
// with "platform: ".
QStringList PlatformLoader::report() const {
    const Backends& b = *m_backends;
    QString session = QStringLiteral("platform: %1 session").arg(nameOf(b.session.offer.type));
    if (!b.session.desktop.isEmpty()) session += QStringLiteral(" (%1)").arg(b.session.desktop);
    QStringList lines{session};
    for (const Choice& choice : b.choices) {
        QString line = describe(choice);
        if (choice.capability == Capability::keys && b.mergedKeys)
            line += QStringLiteral(", and tandemo --dictation-key");
        lines << line;
    }
    for (const QString& problem : b.problems) lines << QStringLiteral("platform: ") + problem;
    return lines;
}

} // namespace tandemo::session
