#include "X11KeySynth.h"

#include "HeldModifiers.h"
#include "WindowList.h"
#include "X11Connection.h"

#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace tandemo::x11 {

namespace {
// How long the paste waits for modifiers the user still holds: the rest of a
// tap on the dictation key that has just ended a hands-free take.
constexpr std::chrono::milliseconds modifierPatience{300};
} // namespace

PasteChord pasteChordFor(const QString& instanceName, const QString& className) {
    // WM_CLASS names of terminal emulators, lower case.
    static const QStringList terminals{
        QStringLiteral("gnome-terminal"),   QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.console"), QStringLiteral("kgx"),
        QStringLiteral("org.gnome.ptyxis"), QStringLiteral("ptyxis"),
        QStringLiteral("konsole"),          QStringLiteral("yakuake"),
        QStringLiteral("xfce4-terminal"),   QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),       QStringLiteral("qterminal"),
        QStringLiteral("terminator"),       QStringLiteral("tilix"),
        QStringLiteral("guake"),            QStringLiteral("tilda"),
        QStringLiteral("terminology"),      QStringLiteral("alacritty"),
        QStringLiteral("kitty"),            QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("foot"),
        QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("ghostty"),
        QStringLiteral("sakura"),           QStringLiteral("deepin-terminal"),
        QStringLiteral("io.elementary.terminal"), QStringLiteral("cool-retro-term"),
        QStringLiteral("xterm"),            QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),            QStringLiteral("rxvt"),
        QStringLiteral("st-256color"),
    };
    bool terminal = terminals.contains(instanceName.toLower()) || terminals.contains(className.toLower());
    return terminal ? PasteChord::controlShiftV : PasteChord::controlV;
}

X11KeySynth::X11KeySynth() : m_connection(Connection::open()) {
    if (m_connection && !m_connection->hasKeySynthesis()) m_connection.reset();
}

X11KeySynth::~X11KeySynth() = default;

void X11KeySynth::postPaste() {
    if (!m_connection) return;
    Display* display = m_connection->display();
    PasteChord chord = PasteChord::controlV;
    if (auto active = WindowList(m_connection).activeWindow())
        chord = pasteChordFor(active->instanceName, active->className);

    std::vector<KeySym> keys{XK_Control_L};
    if (chord == PasteChord::controlShiftV) keys.push_back(XK_Shift_L);
    keys.push_back(XK_v);
    std::vector<unsigned int> codes;
    for (KeySym key : keys) {
        unsigned int code = XKeysymToKeycode(display, key);
        // A keyboard map without one of the keys cannot make the chord.
        if (code == 0) return;
        codes.push_back(code);
    }
    letGoOfModifiers(display, modifierPatience);
    for (unsigned int code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
}

} // namespace tandemo::x11
