#pragma once

namespace tandemo {

// Synthesises keystrokes into whatever application has the keyboard focus.
class KeySynth {
public:
    virtual ~KeySynth() = default;

    // Posts the platform's paste chord (key down, then key up, with its modifier
    // held), as if the user typed it. Returns at once; a chord the platform
    // cannot create is skipped silently.
    virtual void postPaste() = 0;
};

} // namespace tandemo
