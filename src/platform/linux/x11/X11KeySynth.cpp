#include "X11KeySynth.h"

#include "HeldModifiers.h"
#include "WindowList.h"
#include "X11Connection.h"
#include "platform/linux/keys/ModifierTapMask.h"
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

// A key code the keyboard map gives no symbol at all, the mask key's first;
// 0 when every key code has one.
unsigned int keyCodeWithoutSymbol(Display* display) {
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, ::KeyCode(first), last - first + 1, &perCode);
    if (!map) return 0;
    const auto hasSymbol = [&](int code) {
        for (int i = 0; i < perCode; ++i)
            if (map[(code - first) * perCode + i] != NoSymbol) return true;
        return false;
    };
    int found = 0;
    const int preferred = int(keys::modifierTapMaskKeymapCode);
    if (preferred >= first && preferred <= last && !hasSymbol(preferred)) found = preferred;
    for (int code = last; found == 0 && code >= first; --code)
        if (!hasSymbol(code)) found = code;
    XFree(map);
    return unsigned(found);
}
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

void X11KeySynth::maskModifierTap() {
    if (!m_connection) return;
    Display* display = m_connection->display();
    const unsigned int code = keyCodeWithoutSymbol(display);
    if (code == 0) return;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

} // namespace tandemo::x11
