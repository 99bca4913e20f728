#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace tandemo::keys {

// What a command given from outside does with the dictation key: the desktop's
// own key bindings run `tandemo --dictation-key press|release|toggle`.
enum class KeyCommand {
    press,   // the key went down
    release, // the key went up
    toggle,  // a double tap: starts a hands-free take, or ends the one running
};

// The word of each command, as typed on the command line and sent to the
// running instance.
inline constexpr std::array<std::pair<KeyCommand, std::string_view>, 3> keyCommandWords{{
    {KeyCommand::press, "press"},
    {KeyCommand::release, "release"},
    {KeyCommand::toggle, "toggle"},
}};

// The command a word names, exactly; nothing for any other word.
constexpr std::optional<KeyCommand> keyCommandNamed(std::string_view word) {
    for (const auto& [command, name] : keyCommandWords)
        if (word == name) return command;
    return std::nullopt;
}

constexpr std::string_view wordOf(KeyCommand command) {
    for (const auto& [known, name] : keyCommandWords)
        if (known == command) return name;
    return {};
}

} // namespace tandemo::keys
