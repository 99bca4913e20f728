#include "PlatformLoader.h"

#include "NullBackends.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/AtspiWorkspace.h"
#include "platform/linux/clipboard/QtPasteboard.h"
#include "platform/linux/keys/MergedKeyEvents.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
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

#include <algorithm>

namespace tandemo::session {

namespace {

bool accessibilityBusOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString launcher = QStringLiteral("org.a11y.Bus");
    return bus.interface()->isServiceRegistered(launcher) ||
           bus.interface()->activatableServiceNames().value().contains(launcher);
}

// The names the application in front goes by, for its paste chord: its
// application id, its name and the file name of its executable.
QStringList frontmostNames(const Workspace& workspace) {
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    if (!front) return {};
    const QString executable =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(front->pid))).fileName();
    QStringList names{front->id, front->name, executable};
    names.removeAll(QString());
    return names;
}

} // namespace

ProbedSession probeSession() {
    ProbedSession session;
    session.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    session.offer.type = detectSessionType(qEnvironmentVariable("WAYLAND_DISPLAY"),
                                           qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("DISPLAY"));
    std::set<Feature>& features = session.offer.features;
    if (session.offer.type == SessionType::x11) {
        if (auto x = x11::Connection::open()) {
            if (x->hasRawKeyEvents()) features.insert(Feature::x11RawKeys);
            if (x->hasKeySynthesis()) features.insert(Feature::x11KeySynthesis);
        }
    }
    if (session.offer.type == SessionType::wayland) {
        session.wayland = wayland::Connection::open();
        if (session.wayland && session.wayland->seat()) {
            if (session.wayland->offers("zwlr_data_control_manager_v1")) features.insert(Feature::waylandDataControl);
            if (session.wayland->offers("zwp_virtual_keyboard_manager_v1"))
                features.insert(Feature::waylandVirtualKeyboard);
        }
    }
    if (accessibilityBusOnSessionBus()) features.insert(Feature::accessibilityBus);
    return session;
}

Overrides overridesFromEnvironment() { return parseOverrides(qEnvironmentVariable("TANDEMO_BACKENDS")); }

struct PlatformLoader::Backends {
    ProbedSession session;
    std::vector<Choice> choices;
    QStringList problems;

    keys::CommandKeyEvents keyCommands;
    std::unique_ptr<KeyEvents> chosenKeys;
    std::unique_ptr<keys::MergedKeyEvents> mergedKeys;
    std::unique_ptr<KeySynth> keySynth;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<Accessibility> accessibility;

    explicit Backends(std::function<keys::DictationKey()> dictationKey) : keyCommands(std::move(dictationKey)) {}

    Choice& choiceFor(Capability capability) {
        return *std::find_if(choices.begin(), choices.end(),
                             [capability](const Choice& choice) { return choice.capability == capability; });
    }

    // A chosen backend that could not start: the capability goes unserved.
    void couldNotStart(Capability capability) {
        Choice& choice = choiceFor(capability);
        problems << QStringLiteral("%1: %2 could not start").arg(nameOf(capability), choice.backend);
        choice = Choice{capability, QString(noBackend), Readiness::missing, QString(), choice.forced};
    }

    void buildWorkspace() {
        const QString& backend = choiceFor(Capability::frontmost).backend;
        if (backend == QLatin1String("ewmh")) workspace = std::make_unique<x11::X11Workspace>();
        else if (backend == QLatin1String("atspi")) workspace = std::make_unique<atspi::AtspiWorkspace>();
        else workspace = std::make_unique<NoFrontmostWorkspace>();
    }

    void buildKeys() {
        const QString& backend = choiceFor(Capability::keys).backend;
        if (backend == QLatin1String("xinput2")) chosenKeys = std::make_unique<x11::X11KeyEvents>();
        else if (backend != QLatin1String("command")) chosenKeys = std::make_unique<NullKeyEvents>();
        // The key commands work beside any real backend.
        if (chosenKeys && backend != noBackend)
            mergedKeys = std::make_unique<keys::MergedKeyEvents>(std::vector<KeyEvents*>{chosenKeys.get(), &keyCommands});
    }

    void buildInsert() {
        const QString& backend = choiceFor(Capability::insert).backend;
        if (backend == QLatin1String("xtest")) {
            keySynth = std::make_unique<x11::X11KeySynth>();
        } else if (backend == QLatin1String("virtual-keyboard")) {
            keySynth = wayland::VirtualKeyboardKeySynth::create(session.wayland,
                                                                [this] { return frontmostNames(*workspace); });
            if (!keySynth) couldNotStart(Capability::insert);
        }
        if (!keySynth) keySynth = std::make_unique<NullKeySynth>();
    }

    void buildClipboard() {
        const QString& backend = choiceFor(Capability::clipboard).backend;
        if (backend == QLatin1String("qt")) {
            pasteboard = std::make_unique<clipboard::QtPasteboard>();
        } else if (backend == QLatin1String("data-control")) {
            pasteboard = wayland::DataControlPasteboard::create(session.wayland);
            if (!pasteboard) couldNotStart(Capability::clipboard);
        }
        if (!pasteboard) pasteboard = std::make_unique<NullPasteboard>();
    }

    bool canInsert() const {
        const auto ready = [this](Capability capability) {
            return std::any_of(choices.begin(), choices.end(), [capability](const Choice& choice) {
                return choice.capability == capability && choice.readiness == Readiness::ready;
            });
        };
        return ready(Capability::insert) && ready(Capability::clipboard);
    }
};

PlatformLoader::PlatformLoader(ProbedSession session, const Overrides& overrides,
                               std::function<keys::DictationKey()> dictationKey)
    : m_backends(std::make_unique<Backends>(std::move(dictationKey))) {
    Backends& b = *m_backends;
    b.session = std::move(session);
    b.problems = overrides.problems;
    b.choices = chooseBackends(b.session.offer, candidates(), overrides, &b.problems);
    b.buildWorkspace();
    b.buildKeys();
    b.buildInsert();
    b.buildClipboard();
    std::function<bool()> trustProbe = atspi::AtspiAccessibility::x11TrustProbe;
    if (b.session.offer.type != SessionType::x11) trustProbe = [&b] { return b.canInsert(); };
    b.accessibility = std::make_unique<atspi::AtspiAccessibility>(x11::applicationIdOfProcess, std::move(trustProbe));
}

PlatformLoader::~PlatformLoader() = default;

KeyEvents& PlatformLoader::keyEvents() {
    Backends& b = *m_backends;
    if (b.mergedKeys) return *b.mergedKeys;
    if (b.chosenKeys) return *b.chosenKeys;
    return b.keyCommands;
}

keys::CommandKeyEvents& PlatformLoader::keyCommands() { return m_backends->keyCommands; }
KeySynth& PlatformLoader::keySynth() { return *m_backends->keySynth; }
Pasteboard& PlatformLoader::pasteboard() { return *m_backends->pasteboard; }
Workspace& PlatformLoader::workspace() { return *m_backends->workspace; }
Accessibility& PlatformLoader::accessibility() { return *m_backends->accessibility; }
SessionType PlatformLoader::sessionType() const { return m_backends->session.offer.type; }
const std::vector<Choice>& PlatformLoader::choices() const { return m_backends->choices; }
const Choice& PlatformLoader::choice(Capability capability) const { return m_backends->choiceFor(capability); }
bool PlatformLoader::canInsert() const { return m_backends->canInsert(); }

QStringList PlatformLoader::report() const {
    const Backends& b = *m_backends;
    QString session = QStringLiteral("platform: %1 session").arg(nameOf(b.session.offer.type));
    if (!b.session.desktop.isEmpty()) session += QStringLiteral(" (%1)").arg(b.session.desktop);
    QStringList lines{session};
    for (const Choice& choice : b.choices) {
        QString line = describe(choice);
        if (choice.capability == Capability::keys && b.mergedKeys) line += QStringLiteral(", and tandemo --dictation-key");
        lines << line;
    }
    for (const QString& problem : b.problems) lines << QStringLiteral("platform: ") + problem;
    return lines;
}

} // namespace tandemo::session
