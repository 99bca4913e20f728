#pragma once

#include "platform/KeySynth.h"

#include <QStringList>

#include <functional>

namespace tandemo::fakes {

// Counts paste chords and modifier-tap masks; `onPaste` lets a test see the
// clipboard at that moment, `onMask` what holds then. Types text only when
// told it can.
struct FakeKeySynth final : KeySynth {
    int pastes = 0;
    std::function<void()> onPaste;
    int masks = 0;
    std::function<void()> onMask;
    bool canType = false;
    QStringList typed;

    void postPaste() override {
        ++pastes;
        if (onPaste) onPaste();
    }
    void maskModifierTap() override {
        ++masks;
        if (onMask) onMask();
    }
    bool typeText(const QString& text) override {
        if (canType) typed << text;
        return canType;
    }
};

} // namespace tandemo::fakes
