#pragma once

#include "platform/KeySynth.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace tandemo::gnome {

class ShellExtension;

// The paste chord, pressed by Tandemo's GNOME Shell extension on a keyboard
// of the shell's own: keys::pasteChordFor over the names
// `focusedApplicationNames` gives for the application that has the focus
// (Ctrl+Shift+V for terminals), as key codes, so it works whatever the
// keyboard layout. postPaste() returns at once; the keys follow every call
// made to the extension before. Nothing is sent while the extension is away.
class GnomeShellKeySynth final : public KeySynth {
public:
    GnomeShellKeySynth(std::shared_ptr<ShellExtension> extension, std::function<QStringList()> focusedApplicationNames);

    void postPaste() override;
    // Nothing to mask: the shell's grab keeps the dictation key from the
    // focused application, which sees no tap at all.
    void maskModifierTap() override {}

private:
    std::shared_ptr<ShellExtension> m_extension;
    std::function<QStringList()> m_focusedApplicationNames;
};

} // namespace tandemo::gnome
