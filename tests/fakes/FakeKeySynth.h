#pragma once

#include "platform/KeySynth.h"

#include <functional>

namespace tandemo::fakes {

// Counts paste chords; `onPaste` lets a test see the clipboard at that moment.
struct FakeKeySynth final : KeySynth {
    int pastes = 0;
    std::function<void()> onPaste;

    void postPaste() override {
        ++pastes;
        if (onPaste) onPaste();
    }
};

} // namespace tandemo::fakes
