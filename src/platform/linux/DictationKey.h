#pragma once

#include <cstdint>
#include <functional>

namespace tandemo {

// The dictation key in the application's key model: its key code and the
// modifier flag that is set while it is down (core/Config.h names them).
struct DictationKey {
    std::uint16_t keyCode = 0;
    std::uint64_t flag = 0;

    bool operator==(const DictationKey&) const = default;
};

// Reads the dictation key the user chose, afresh at every call, so a backend
// that watches one key follows a change at once. The composition root makes
// it from the preferences.
using DictationKeyReader = std::function<DictationKey()>;

} // namespace tandemo
