#pragma once

#include "platform/KeyAccess.h"

#include <QString>

#include <functional>
#include <optional>

namespace tandemo::keyaccess {

// How the dictation key reaches Tandemo in this session: the key source the
// launch chose, and how it stands now.
struct KeySituation {
    enum class Source {
        sessionKeys,     // the session shows keys typed elsewhere (X11): nothing to do
        desktopShortcut, // a shortcut the desktop holds (the GlobalShortcuts portal)
        keyboardDevices, // the keyboard devices, read because the user opted in
        commands,        // only `tandemo --dictation-key`, run by the desktop's key bindings
    };
    Source source = Source::commands;
    // desktopShortcut: the key the desktop gives the shortcut, as it says it;
    // empty while it gives none.
    QString shortcutTrigger;
    // keyboardDevices: whether a keyboard can be read.
    bool keyboardReadable = false;
    // commands: whether one has arrived since launch, so a binding runs it.
    bool commandArrived = false;

    bool operator==(const KeySituation&) const = default;
};

// The set-up step for the dictation key (short name `keyName`) in
// `situation`; nothing where the session shows the key anyway.
std::optional<KeyAccessStep> keyAccessStep(const KeySituation& situation, const QString& keyName);

// The Linux key step, over the situation as the composition root reads it
// from the chosen key source; the step's button opens the desktop's
// shortcut settings.
class LinuxKeyAccess final : public KeyAccess {
public:
    LinuxKeyAccess(std::function<KeySituation()> situation, std::function<void()> openShortcutSettings)
        : m_situation(std::move(situation)), m_openShortcutSettings(std::move(openShortcutSettings)) {}

    std::optional<KeyAccessStep> step(const QString& keyName) const override {
        return keyAccessStep(m_situation(), keyName);
    }
    void openSettings() override {
        if (m_openShortcutSettings) m_openShortcutSettings();
    }

private:
    std::function<KeySituation()> m_situation;
    std::function<void()> m_openShortcutSettings;
};

} // namespace tandemo::keyaccess
