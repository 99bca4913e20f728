#pragma once

#include "platform/KeySynth.h"

#include <QStringList>

#include <functional>

namespace tandemo::fakes {

// Counts paste chords; `onPaste` lets a test see the clipboard at that moment.
// Types text only when told it can.
struct FakeKeySynth final : KeySynth {
    int pastes = 0;
    std::function<void()> onPaste;
    bool canType = false;
    QStringList typed;

    void postPaste() override {
        ++pastes;
        if (onPaste) onPaste();
    }
    bool typeText(const QString& text) override {
        if (canType) typed << text;
        return canType;
    }
};

} // namespace tandemo::fakes
