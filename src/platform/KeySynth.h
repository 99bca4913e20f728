#pragma once

#include <QString>

namespace tandemo {

// Synthesises keystrokes into whatever application has the keyboard focus.
class KeySynth {
public:
    virtual ~KeySynth() = default;

    // Posts the platform's paste chord (key down, then key up, with its modifier
    // held), as if the user typed it, carrying none of the modifiers the user
    // may still hold. Returns once it is posted, at most a moment later (a
    // backend may wait for a held key to come up); a chord the platform cannot
    // create is skipped silently.
    virtual void postPaste() = 0;

    // Posts one key that types nothing and that nothing binds, to be sent
    // while the user holds a modifier key: the focused application then sees
    // that modifier used with another key rather than tapped alone, which
    // would open its menu bar (Firefox, Qt and KDE applications) or the
    // desktop's overview (a bare Super on GNOME). Presses no modifier and
    // leaves no key down. Returns once it is posted; where no such key can be
    // made, nothing is posted.
    virtual void maskModifierTap() = 0;

    // Types `text` into the focused application key by key, for desktops
    // where no application may set the clipboard while another one has the
    // keyboard focus. Answers whether it was typed; a platform that cannot
    // type text answers false and types nothing.
    virtual bool typeText(const QString& text) {
        (void)text;
        return false;
    }
};

} // namespace tandemo
