#include "X11KeySynth.h"

#include "HeldModifiers.h"
#include "WindowList.h"
#include "X11Connection.h"
#include "platform/linux/keys/PasteChord.h"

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

X11KeySynth::X11KeySynth() : m_connection(Connection::open()) {
    if (m_connection && !m_connection->hasKeySynthesis()) m_connection.reset();
}

X11KeySynth::~X11KeySynth() = default;

void X11KeySynth::postPaste() {
    if (!m_connection) return;
    Display* display = m_connection->display();
    keys::PasteChord chord = keys::PasteChord::controlV;
    if (auto active = WindowList(m_connection).activeWindow())
        chord = keys::pasteChordFor({active->instanceName, active->className});

    std::vector<KeySym> chordKeys{XK_Control_L};
    if (chord == keys::PasteChord::controlShiftV) chordKeys.push_back(XK_Shift_L);
    chordKeys.push_back(XK_v);
    std::vector<unsigned int> codes;
    for (KeySym key : chordKeys) {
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
