#include "HeldModifiers.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <thread>

namespace tandemo::x11 {

std::vector<unsigned int> heldModifierKeys(Display* display) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::vector<unsigned int> held;
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers) return held;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
        const unsigned int code = modifiers->modifiermap[i];
        const bool down = code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
        if (down && std::find(held.begin(), held.end(), code) == held.end()) held.push_back(code);
    }
    XFreeModifiermap(modifiers);
    return held;
}

void letGoOfModifiers(Display* display, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + patience;
    std::vector<unsigned int> held = heldModifierKeys(display);
    while (!held.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        held = heldModifierKeys(display);
    }
    for (unsigned int code : held) XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

} // namespace tandemo::x11
