/*
 * Maps each platform term to its Linux wording. Keys named after macOS (option, command, globe)
 * become Right Alt, Right Super and Fn. The Fn terms keep the name "Fn" even though most PC
 * keyboards never report that key.
 */
#include "LinuxTerms.h"

#include "platform/KeyEvents.h"

namespace tandemo {

QString LinuxTerms::text(PlatformTerm term) const {
    switch (term) {
    case PlatformTerm::fnKeyShortName: return QStringLiteral("Fn");
    case PlatformTerm::fnKeyMenuTitle: return QStringLiteral("Fn");
    case PlatformTerm::rightOptionShortName: return QStringLiteral("Right Alt");
    case PlatformTerm::rightOptionMenuTitle: return QStringLiteral("Right Alt");
    case PlatformTerm::rightCommandShortName: return QStringLiteral("Right Super");
    case PlatformTerm::rightCommandMenuTitle: return QStringLiteral("Right Super");
    case PlatformTerm::pasteShortcut: return QStringLiteral("Ctrl+V");
    case PlatformTerm::fileManager: return QStringLiteral("Files");
    case PlatformTerm::systemSettings: return QStringLiteral("Settings");
    case PlatformTerm::internetAccounts: return QStringLiteral("Online Accounts");
    // The sound server lets every application record its monitors; the
    // desktop's sound settings are where a recording stream is routed.
    case PlatformTerm::systemAudioSettings: return QStringLiteral("Settings › Sound");
    case PlatformTerm::globeKey: return QStringLiteral("Fn");
    case PlatformTerm::operatingSystem: return QStringLiteral("your desktop");
    }
    // Reached only for a value outside the enum's named cases, which yields an empty string.
    return {};
}

// KeyCode::rightOption stands for Right Alt here, matching the rightOption texts above.
std::uint16_t LinuxTerms::defaultDictationKey() const { return KeyCode::rightOption; }

} // namespace tandemo
