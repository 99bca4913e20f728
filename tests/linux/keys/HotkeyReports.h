#pragma once

#include "core/dictation/HotkeyMonitor.h"
#include "core/foundation/Config.h"
#include "platform/linux/keys/DictationKey.h"

#include <QStringList>

#include <functional>

namespace tandemo::testing {

// Writes what `monitor` reports into `heard`, a word each: "press",
// "release", "escape", "other".
inline void recordReports(HotkeyMonitor& monitor, QStringList& heard) {
    monitor.onPress = [&heard] { heard << QStringLiteral("press"); };
    monitor.onRelease = [&heard] { heard << QStringLiteral("release"); };
    monitor.onEscape = [&heard] { heard << QStringLiteral("escape"); };
    monitor.onOtherKey = [&heard] { heard << QStringLiteral("other"); };
}

// The dictation key `preferences` choose, asked each time, as the Linux key sources take it.
inline std::function<keys::DictationKey()> chosenDictationKey(const Preferences& preferences, const PlatformTerms& terms) {
    return [&preferences, &terms] {
        const HotkeyChoice choice = HotkeyChoice::current(preferences, terms);
        return keys::DictationKey{choice.keyCode(), choice.flagMask()};
    };
}

} // namespace tandemo::testing
