// What the text inserter relies on from the paste chord, checked the same way
// against the fake and against each real backend that runs here: XTest on
// X11 (Xvfb with openbox), the virtual keyboard on a wlroots compositor
// (headless sway), and in KDE's compositor (headless KWin) its fake input and
// the desktop portal's remote-desktop keyboard (xdg-desktop-portal with KDE's
// backend), and in GNOME Shell (headless) the keyboard of Tandemo's shell
// extension (these cases run in one process, which starts the shell once).
// The focused application is a Qt window that prints every key chord it gets.
#include "AccessibleTree.h"
#include "ContractSupport.h"
#include "fixtures/DesktopSession.h"
#include "fakes/FakeKeySynth.h"
#include "linux/x11/ProbeProcess.h"
#include "core/foundation/Config.h"
#include "fakes/FakePreferences.h"
#include "platform/linux/atspi/AtspiWorkspace.h"
#include "platform/linux/kwin/KWinFakeInputKeySynth.h"
#include "platform/linux/portal/RemoteDesktopKeySynth.h"
#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/x11/WindowList.h"
#include "platform/linux/x11/X11KeySynth.h"
#include "fixtures/GnomeShellSession.h"
#include "fixtures/KWinSession.h"
#include "platform/linux/gnome/GnomeShellKeySynth.h"
#include "platform/linux/gnome/GnomeShellPasteboard.h"
#include "platform/linux/gnome/ShellExtension.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tandemo {
namespace {

using testing::DesktopSession;
using testing::ProbeProcess;
using testing::processEventsUntil;

// Started before main(), so the test's Qt application connects to it.
DesktopSession desktop(DesktopSession::Options{.windowManager = true, .accessibilityBus = true});

const QString probe = QStringLiteral(TANDEMO_DESKTOP_PROBE);

// The probe under another name (a terminal's), as a copy: the desktop knows a
// program by the file it runs.
QString probeNamed(const QString& name) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    if (!QFileInfo::exists(path)) QFile::copy(probe, path);
    return path;
}

// The focused field's text of process `pid` once it reads `expected` (the
// paste arrives a moment after the keys), else as it last read.
std::optional<QString> textOnceItHolds(qint64 pid, const QString& expected) {
    std::optional<QString> text;
    processEventsUntil([&] {
        const auto field = testing::findOnScreen(pid, testing::isFocusedTextField);
        text = field ? field->text() : std::nullopt;
        return text == expected;
    });
    return text;
}

struct FakeRig {
    fakes::FakeKeySynth fake;
    static constexpr bool knowsTerminals = false;
    static constexpr bool ignoresHeldModifiers = true;
    std::unique_ptr<ProbeProcess> focused;
    // What the application gets for what the fake posted, in order: Ctrl+V
    // for a paste, a key without a name for a mask.
    std::deque<QString> received;

    FakeRig() {
        fake.onPaste = [this] { received.push_back(QStringLiteral("Ctrl+V")); };
        fake.onMask = [this] { received.push_back(QString()); };
    }
    KeySynth& keySynth() { return fake; }
    QString unavailable() const { return {}; }
    bool focusApplication(const QString&) { return true; }
    std::optional<QString> chordReceived() {
        if (received.empty()) return std::nullopt;
        QString chord = received.front();
        received.pop_front();
        return chord;
    }
    bool holdShift(bool) { return true; }
    static constexpr bool pastesForReal = false;
    static constexpr bool masksWithAKey = true;
    std::optional<QString> pasteIntoGtkEntry(const QString&, bool) { return std::nullopt; }
};

struct XTestRig {
    std::unique_ptr<x11::X11KeySynth> xtest = std::make_unique<x11::X11KeySynth>();
    static constexpr bool knowsTerminals = true;
    // XTest adds its keys to those held on the real keyboard: a known
    // limitation of X11 (the X server has one modifier state per keyboard).
    static constexpr bool ignoresHeldModifiers = false;
    std::unique_ptr<ProbeProcess> focused;
    ~XTestRig() { desktop.sendKey(XK_Shift_L, false); }

    KeySynth& keySynth() { return *xtest; }
    QString unavailable() const { return desktop.isRunning() ? QString() : desktop.error(); }
    // A key window whose WM_CLASS is `name`, once the window manager made it active.
    bool focusApplication(const QString& name) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("RESOURCE_NAME"), name);
        focused = std::make_unique<ProbeProcess>(probe, QStringList{QStringLiteral("keys"), name}, environment);
        if (!focused->waitForLine(QStringLiteral("ready"))) return false;
        auto windows = x11::WindowList::open();
        return windows && processEventsUntil([&] {
                   auto active = windows->activeWindow();
                   return active && active->pid == focused->pid();
               });
    }
    std::optional<QString> chordReceived() { return focused->waitForLine(QStringLiteral("keys:"), 5000); }
    bool holdShift(bool down) {
        return desktop.sendKey(XK_Shift_L, down) && (!down || focused->waitForLine(QStringLiteral("modifier:"), 5000));
    }
    static constexpr bool pastesForReal = true;
    static constexpr bool masksWithAKey = true;
    // What a GTK entry holds after a paste of `text`, copied by xclip, with a
    // modifier-tap mask first when `maskFirst`.
    std::optional<QString> pasteIntoGtkEntry(const QString& text, bool maskFirst) {
        QProcessEnvironment x11;
        x11.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        ProbeProcess entry(QStringLiteral("zenity"), {QStringLiteral("--entry")}, x11);
        auto windows = x11::WindowList::open();
        if (!windows || !processEventsUntil([&] {
                auto active = windows->activeWindow();
                return active && active->pid == entry.pid();
            }))
            return std::nullopt;
        testing::runServed(QStringLiteral("xclip"), {"-i", "-selection", "clipboard"},
                           QProcessEnvironment::systemEnvironment(), text.toUtf8());
        if (maskFirst) xtest->maskModifierTap();
        xtest->postPaste();
        return textOnceItHolds(entry.pid(), text);
    }
};

struct VirtualKeyboardRig {
    std::shared_ptr<wayland::Connection> connection =
        testing::sharedSway().isRunning() ? wayland::Connection::open(testing::sharedSway().display()) : nullptr;
    // The chord follows the application in front, found as the application
    // does it in a Wayland session: its active window on the accessibility bus.
    atspi::AtspiWorkspace workspace;
    std::unique_ptr<wayland::VirtualKeyboardKeySynth> keyboard =
        wayland::VirtualKeyboardKeySynth::create(connection, [this] {
            const auto front = workspace.frontmostApplication();
            if (!front) return QStringList();
            return QStringList{QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(front->pid)))
                                   .fileName()};
        });
    static constexpr bool knowsTerminals = true;
    static constexpr bool ignoresHeldModifiers = true;
    std::unique_ptr<ProbeProcess> focused;
    bool shiftHeld = false;

    ~VirtualKeyboardRig() { holdShift(false); }
    KeySynth& keySynth() { return *keyboard; }
    QString unavailable() const {
        if (!testing::sharedSway().isRunning()) return testing::sharedSway().error();
        return keyboard ? QString() : QStringLiteral("the compositor offers no virtual keyboard");
    }
    // A key window of a program named `name`, once it has the focus (sway
    // focuses a new window) and the accessibility bus shows it active.
    bool focusApplication(const QString& name) {
        focused = std::make_unique<ProbeProcess>(probeNamed(name), QStringList{QStringLiteral("keys"), name},
                                                 testing::sharedSway().clientEnvironment());
        if (!focused->waitForLine(QStringLiteral("ready"))) return false;
        return processEventsUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->pid == focused->pid();
        });
    }
    std::optional<QString> chordReceived() { return focused->waitForLine(QStringLiteral("keys:"), 5000); }
    // Shift held on the seat's keyboard, as a user would hold it.
    bool holdShift(bool down) {
        if (down == shiftHeld) return true;
        shiftHeld = down;
        if (!down) return testing::sharedSway().releaseKey(KEY_LEFTSHIFT);
        return testing::sharedSway().pressKey(KEY_LEFTSHIFT) &&
               focused->waitForLine(QStringLiteral("modifier:"), 5000).has_value();
    }
    static constexpr bool pastesForReal = true;
    static constexpr bool masksWithAKey = true;
    // What a GTK entry holds after a paste of `text`, copied by wl-copy, with a
    // modifier-tap mask first when `maskFirst`.
    std::optional<QString> pasteIntoGtkEntry(const QString& text, bool maskFirst) {
        ProbeProcess entry(QStringLiteral("zenity"), {QStringLiteral("--entry")},
                           testing::sharedSway().clientEnvironment());
        if (!processEventsUntil([&] {
                const auto front = workspace.frontmostApplication();
                return front && front->pid == entry.pid();
            }))
            return std::nullopt;
        testing::runServed(QStringLiteral("wl-copy"), {}, testing::sharedSway().clientEnvironment(), text.toUtf8());
        if (maskFirst) keyboard->maskModifierTap();
        keyboard->postPaste();
        return textOnceItHolds(entry.pid(), text);
    }
};

// A Plasma desktop the KWin rigs share, started by the first: KWin with the
// portal, where this test program may use fake input.
testing::KWinSession& sharedKWin() {
    static testing::KWinSession session({.portal = true,
                                         .restrictedInterfaces = {{QCoreApplication::applicationFilePath(),
                                                                   QStringLiteral("org_kde_kwin_fake_input")}}});
    return session;
}

// A key window of a program named `name` in the KWin session, which focuses
// a new window. The names the application in front goes by are its program's.
struct KWinWindow {
    std::unique_ptr<ProbeProcess> focused;
    QString name;
    // KWin adds the chord's keys to the modifiers held on the real keyboard,
    // as the X server does (tried: Shift held turns the paste into Ctrl+Shift+V).
    static constexpr bool ignoresHeldModifiers = false;

    bool focusApplication(const QString& program) {
        name = program;
        focused = std::make_unique<ProbeProcess>(probeNamed(program), QStringList{QStringLiteral("keys"), program},
                                                 sharedKWin().environment());
        return focused->waitForLine(QStringLiteral("ready")).has_value();
    }
    QStringList focusedNames() const { return {name}; }
    std::optional<QString> chordReceived() { return focused->waitForLine(QStringLiteral("keys:"), 5000); }
    bool holdShift(bool) { return false; }
    // The session has no accessibility bus to read a field back from.
    static constexpr bool pastesForReal = false;
    static constexpr bool masksWithAKey = true;
    std::optional<QString> pasteIntoGtkEntry(const QString&, bool) { return std::nullopt; }
};

struct KWinFakeInputRig : KWinWindow {
    kwin::KWinFakeInputKeySynth fakeInput{[this] { return focusedNames(); },
                                          sharedKWin().waylandDisplay().toLocal8Bit().constData()};
    static constexpr bool knowsTerminals = true;

    KeySynth& keySynth() { return fakeInput; }
    QString unavailable() const {
        if (!sharedKWin().error().isEmpty()) return sharedKWin().error();
        return fakeInput.isAvailable() ? QString() : QStringLiteral("KWin offers no fake input");
    }
};

struct RemoteDesktopRig : KWinWindow {
    fakes::FakePreferences preferences;
    portal::RemoteDesktopKeySynth remoteDesktop{sharedKWin().bus().connect(QStringLiteral("tandemo-contract")),
                                                preferences, PreferenceKey::remoteDesktopRestoreToken,
                                                [this] { return focusedNames(); }};
    static constexpr bool knowsTerminals = true;

    KeySynth& keySynth() { return remoteDesktop; }
    QString unavailable() {
        if (!sharedKWin().error().isEmpty()) return sharedKWin().error();
        remoteDesktop.start();
        processEventsUntil([&] { return remoteDesktop.state() != portal::RemoteDesktopKeySynth::State::starting; },
                           QDeadlineTimer(20000));
        return remoteDesktop.state() == portal::RemoteDesktopKeySynth::State::ready
                   ? QString()
                   : QStringLiteral("the portal granted no keyboard: ") + sharedKWin().logOf(QStringLiteral("portal")) +
                         sharedKWin().logOf(QStringLiteral("portal-kde"));
    }
};

// GNOME Shell with Tandemo's extension, on the desktop's session bus, whose
// accessibility bus tells which application is in front.
struct GnomeShellRig {
    static testing::GnomeShellSession& shell() {
        static testing::GnomeShellSession session({.sessionBus = desktop.sessionBusAddress()});
        return session;
    }
    std::shared_ptr<gnome::ShellExtension> extension =
        shell().isRunning() ? gnome::ShellExtension::connect(shell().connect(QStringLiteral("tandemo-contract")))
                            : nullptr;
    // The chord follows the application in front, as the application finds
    // it in a Wayland session: its active window on the accessibility bus.
    atspi::AtspiWorkspace workspace;
    std::unique_ptr<gnome::GnomeShellKeySynth> keyboard =
        extension ? std::make_unique<gnome::GnomeShellKeySynth>(extension,
                                                                [this] {
                                                                    const auto front = workspace.frontmostApplication();
                                                                    if (!front) return QStringList();
                                                                    return QStringList{executableOf(front->pid)};
                                                                })
                  : nullptr;
    static constexpr bool knowsTerminals = true;
    static constexpr bool ignoresHeldModifiers = false;
    std::unique_ptr<ProbeProcess> focused;
    bool shiftHeld = false;

    ~GnomeShellRig() { holdShift(false); }
    static QString executableOf(qint64 pid) {
        return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    }
    KeySynth& keySynth() { return *keyboard; }
    QString unavailable() const {
        if (!shell().isRunning()) return shell().error();
        return keyboard ? QString() : QStringLiteral("the extension did not answer: ") + shell().log();
    }
    // A window of `program` once the shell gave it the focus and the
    // accessibility bus shows it active.
    bool focus(std::unique_ptr<ProbeProcess>& window) {
        return processEventsUntil([&] {
            const auto front = workspace.frontmostApplication();
            return shell().focusedProcess() == window->pid() && front && front->pid == window->pid();
        });
    }
    bool focusApplication(const QString& name) {
        focused = std::make_unique<ProbeProcess>(probeNamed(name), QStringList{QStringLiteral("keys"), name},
                                                 shell().clientEnvironment());
        return focused->waitForLine(QStringLiteral("ready")) && focus(focused);
    }
    std::optional<QString> chordReceived() { return focused->waitForLine(QStringLiteral("keys:"), 5000); }
    bool holdShift(bool down) {
        if (down == shiftHeld) return true;
        shiftHeld = down;
        if (!down) return shell().releaseKey(KEY_LEFTSHIFT);
        return shell().pressKey(KEY_LEFTSHIFT) && focused->waitForLine(QStringLiteral("modifier:"), 5000).has_value();
    }
    static constexpr bool pastesForReal = true;
    // The shell's grab keeps the dictation key from the focused application.
    static constexpr bool masksWithAKey = false;
    // What a GTK entry holds after a paste of `text`, which the extension put
    // on the clipboard, with a modifier-tap mask first when `maskFirst`.
    std::optional<QString> pasteIntoGtkEntry(const QString& text, bool maskFirst) {
        auto entry = std::make_unique<ProbeProcess>(QStringLiteral("zenity"), QStringList{QStringLiteral("--entry")},
                                                    shell().clientEnvironment());
        if (!focus(entry)) return std::nullopt;
        gnome::GnomeShellPasteboard clipboard(extension);
        clipboard.clear();
        clipboard.setText(text);
        clipboard.changeCount();
        if (maskFirst) keyboard->maskModifierTap();
        keyboard->postPaste();
        return textOnceItHolds(entry->pid(), text);
    }
};

template <class Rig>
class KeySynthContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString problem = rig.unavailable(); !problem.isEmpty()) GTEST_FAIL() << problem.toStdString();
    }
    Rig rig;
};

using Rigs =
    ::testing::Types<FakeRig, XTestRig, VirtualKeyboardRig, KWinFakeInputRig, RemoteDesktopRig, GnomeShellRig>;
class RigNames {
public:
    template <class Rig>
    static std::string GetName(int) {
        if (std::is_same_v<Rig, FakeRig>) return "Fake";
        if (std::is_same_v<Rig, XTestRig>) return "XTestOnX11";
        if (std::is_same_v<Rig, KWinFakeInputRig>) return "FakeInputOnKWin";
        if (std::is_same_v<Rig, RemoteDesktopRig>) return "RemoteDesktopPortalOnKWin";
        if (std::is_same_v<Rig, GnomeShellRig>) return "GnomeShellExtension";
        return "VirtualKeyboardOnSway";
    }
};
TYPED_TEST_SUITE(KeySynthContract, Rigs, RigNames);

TYPED_TEST(KeySynthContract, APasteReachesTheFocusedApplicationAsControlV) {
    ASSERT_TRUE(this->rig.focusApplication(QStringLiteral("notes")));
    this->rig.keySynth().postPaste();
    EXPECT_EQ(this->rig.chordReceived(), QStringLiteral("Ctrl+V"));
    this->rig.keySynth().postPaste();
    EXPECT_EQ(this->rig.chordReceived(), QStringLiteral("Ctrl+V")) << "a second paste";
}

TYPED_TEST(KeySynthContract, APasteLandsInAGtkEntry) {
    if (!TypeParam::pastesForReal) GTEST_SKIP() << "no text field this rig can read back";
    EXPECT_EQ(this->rig.pasteIntoGtkEntry(QStringLiteral("Grüße aus Tandemo — 42"), false),
              QStringLiteral("Grüße aus Tandemo — 42"));
}

// The mask of a modifier tap reaches the application as a key, the partner of
// the modifier the user holds, yet it has neither name nor text and leaves no
// key down: a paste after it stays a plain Ctrl+V.
TYPED_TEST(KeySynthContract, AModifierTapMaskIsAKeyThatTypesNothingAndHoldsNothing) {
    if (!TypeParam::masksWithAKey) GTEST_SKIP() << "the dictation key never reaches the application: no tap to mask";
    ASSERT_TRUE(this->rig.focusApplication(QStringLiteral("notes")));
    this->rig.keySynth().maskModifierTap();
    EXPECT_EQ(this->rig.chordReceived(), QString()) << "a key with neither name nor text";
    this->rig.keySynth().postPaste();
    EXPECT_EQ(this->rig.chordReceived(), QStringLiteral("Ctrl+V")) << "a key or modifier of the mask left down";
}

TYPED_TEST(KeySynthContract, AModifierTapMaskTypesNothingIntoAGtkEntry) {
    if (!TypeParam::pastesForReal) GTEST_SKIP() << "no text field this rig can read back";
    EXPECT_EQ(this->rig.pasteIntoGtkEntry(QStringLiteral("Grüße"), true), QStringLiteral("Grüße"));
}

TYPED_TEST(KeySynthContract, ATerminalGetsControlShiftV) {
    if (!TypeParam::knowsTerminals) GTEST_SKIP() << "this backend does not tell terminals apart";
    ASSERT_TRUE(this->rig.focusApplication(QStringLiteral("kitty")));
    this->rig.keySynth().postPaste();
    EXPECT_EQ(this->rig.chordReceived(), QStringLiteral("Ctrl+Shift+V"));
}

TYPED_TEST(KeySynthContract, ModifiersTheUserHoldsTakeNoPartInTheChord) {
    if (!TypeParam::ignoresHeldModifiers)
        GTEST_SKIP() << "the server adds the chord's keys to the modifiers held on the keyboard";
    ASSERT_TRUE(this->rig.focusApplication(QStringLiteral("notes")));
    ASSERT_TRUE(this->rig.holdShift(true)) << "the application never saw Shift go down";
    this->rig.keySynth().postPaste();
    EXPECT_EQ(this->rig.chordReceived(), QStringLiteral("Ctrl+V"));
    this->rig.holdShift(false);
}

} // namespace
} // namespace tandemo
