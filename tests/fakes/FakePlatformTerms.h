#pragma once

#include "platform/KeyEvents.h"
#include "platform/PlatformTerms.h"

namespace tandemo::fakes {

// The words and the default dictation key (Fn) of the original platform, so
// core tests assert the texts exactly as the behaviour states them.
struct FakePlatformTerms final : PlatformTerms {
    QString text(PlatformTerm term) const override {
        switch (term) {
        case PlatformTerm::fnKeyShortName: return QStringLiteral("Fn");
        case PlatformTerm::fnKeyMenuTitle: return QStringLiteral("Fn (🌐)");
        case PlatformTerm::rightOptionShortName: return QStringLiteral("Right ⌥");
        case PlatformTerm::rightOptionMenuTitle: return QStringLiteral("Right Option (⌥)");
        case PlatformTerm::rightCommandShortName: return QStringLiteral("Right ⌘");
        case PlatformTerm::rightCommandMenuTitle: return QStringLiteral("Right Command (⌘)");
        case PlatformTerm::pasteShortcut: return QStringLiteral("⌘V");
        case PlatformTerm::fileManager: return QStringLiteral("Finder");
        case PlatformTerm::systemSettings: return QStringLiteral("System Settings");
        case PlatformTerm::internetAccounts: return QStringLiteral("Internet Accounts");
        case PlatformTerm::systemAudioSettings:
            return QStringLiteral("Privacy & Security › Screen & System Audio Recording");
        case PlatformTerm::globeKey: return QStringLiteral("Globe");
        case PlatformTerm::operatingSystem: return QStringLiteral("macOS");
        }
        return {};
    }
    std::uint16_t defaultDictationKey() const override { return defaultKey; }

    // Tests of another platform's default set it.
    std::uint16_t defaultKey = KeyCode::function;
};

} // namespace tandemo::fakes
