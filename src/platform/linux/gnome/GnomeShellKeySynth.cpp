/*
 * Sends the paste chord through the shell extension: the names of the focused application choose
 * the chord, and its key codes go to the extension in one PressKeys call.
 */
#include "GnomeShellKeySynth.h"

#include "ShellExtension.h"
#include "ShellInterface.h"
#include "platform/linux/keys/PasteChord.h"

namespace tandemo::gnome {

GnomeShellKeySynth::GnomeShellKeySynth(std::shared_ptr<ShellExtension> extension,
                                       std::function<QStringList()> focusedApplicationNames)
    : m_extension(std::move(extension)), m_focusedApplicationNames(std::move(focusedApplicationNames)) {}

void GnomeShellKeySynth::postPaste() {
    // While the extension is away the paste is dropped, not queued for its return.
    if (!m_extension->available()) return;
    const keys::PasteChord chord =
        keys::pasteChordFor(m_focusedApplicationNames ? m_focusedApplicationNames() : QStringList());
    QList<uint> keycodes;
    for (std::uint32_t key : keys::inputKeyCodes(chord)) keycodes << key;
    m_extension->interface().PressKeys(keycodes);
}

} // namespace tandemo::gnome
