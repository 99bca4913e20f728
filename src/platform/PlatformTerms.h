#pragma once

#include <QString>

#include <cstdint>

namespace tandemo {

// The few user-visible words that name a platform's own keys, tools and places,
// and which of those keys dictates when the user has chosen none. Core builds
// every text from these and never spells such a word itself.
enum class PlatformTerm {
    fnKeyShortName,          // the Fn/Globe dictation key in running text
    fnKeyMenuTitle,          // … as a choice in the menu
    rightOptionShortName,    // the right Option (Linux: right Alt) key
    rightOptionMenuTitle,
    rightCommandShortName,   // the right Command (Linux: right Super) key
    rightCommandMenuTitle,
    pasteShortcut,           // the paste keystroke
    fileManager,             // the file manager that reveals a file
    systemSettings,          // the desktop's settings application
    internetAccounts,        // where the desktop keeps online accounts
    systemAudioSettings,     // where the user lets an application record what the computer plays
    globeKey,                // the Globe key by its name
    operatingSystem,         // the system, as the subject of a sentence
};

class PlatformTerms {
public:
    virtual ~PlatformTerms() = default;
    virtual QString text(PlatformTerm term) const = 0;
    // The dictation key while none is stored, as a key code of the application's
    // key model (KeyCode in KeyEvents.h): a key this platform's keyboards report.
    virtual std::uint16_t defaultDictationKey() const = 0;
};

} // namespace tandemo
