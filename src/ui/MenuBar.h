#pragma once

#include "core/shell/MainMenu.h"

#include <QKeySequence>
#include <QString>

#include <functional>

class QMenuBar;
class QWidget;

namespace tandemo {

// `text` as a Qt menu shows it literally: Qt reads "&" in a title as the mark
// of a keyboard mnemonic ("Stop & Transcribe" would show as "Stop _Transcribe"),
// so every title that comes from core passes through here.
QString literalMenuText(const QString& text);

// The key sequence of a key equivalent: the primary modifier is Ctrl, the
// secondary one Meta, Option is Alt (Qt's own cross-platform convention).
QKeySequence keySequence(const KeyEquivalent& key);

// Draws the menu description into a menu bar. Commands for which `isAvailable`
// answers false show disabled; it is asked again each time a menu opens, so
// the items follow what it answers.
QMenuBar* renderMenuBar(const std::vector<Menu>& menus, const std::function<void(MenuCommand)>& perform,
                        const std::function<bool(MenuCommand)>& isAvailable, QWidget* parent);

} // namespace tandemo
