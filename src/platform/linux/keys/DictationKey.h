#pragma once

#include <cstdint>

namespace tandemo::keys {

// The dictation key in the application's key model: its key code and the
// modifier flag set while it is down. Backends that stand for the dictation
// key (commands, a desktop shortcut) or watch only it (keyboard devices) ask
// for it afresh at every event, so a newly chosen key counts at once.
struct DictationKey {
    std::uint16_t keyCode = 0;
    std::uint64_t flag = 0;

    bool operator==(const DictationKey&) const = default;
};

} // namespace tandemo::keys
