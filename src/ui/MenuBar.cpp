/*
 * Turns the core's menu description into a Qt menu bar. Each title passes through literalMenuText
 * so "&" shows as itself, and each key equivalent becomes a Qt shortcut. Each item's enabled state
 * comes from isAvailable when the bar is built and again whenever its menu is about to show.
 * Triggering an item hands its command to perform.
 */
#include "MenuBar.h"

#include <QMenuBar>

namespace tandemo {

QString literalMenuText(const QString& text) {
    QString literal = text;
    return literal.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QKeySequence keySequence(const KeyEquivalent& key) {
    if (key.isEmpty()) return {};
    // The letter is uppercased and parsed as a one-key sequence, and only its key is kept; for
    // example "s" with command and shift becomes Ctrl+Shift+S.
    QKeyCombination combination = QKeySequence(QString(key.key.toUpper()))[0];
    Qt::KeyboardModifiers modifiers;
    if (key.command) modifiers |= Qt::ControlModifier;
    if (key.control) modifiers |= Qt::MetaModifier;
    if (key.option) modifiers |= Qt::AltModifier;
    if (key.shift) modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, combination.key()));
}

QMenuBar* renderMenuBar(const std::vector<Menu>& menus, const std::function<void(MenuCommand)>& perform,
                        const std::function<bool(MenuCommand)>& isAvailable, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    for (const Menu& menu : menus) {
        // A menu with an empty title is shown under the application's name.
        QMenu* drawn = bar->addMenu(menu.title.isEmpty() ? QStringLiteral("Tandemo") : literalMenuText(menu.title));
        for (const MenuItem& item : menu.items) {
            if (item.isSeparator()) {
                drawn->addSeparator();
                continue;
            }
            QAction* action = drawn->addAction(literalMenuText(item.title));
            action->setShortcut(keySequence(item.key));
            const MenuCommand command = item.command;
            // The lambda copies its captures, so it stays usable after this loop; the connection
            // below uses action as its context, so it ends when the action does.
            const auto refresh = [action, isAvailable, command] { action->setEnabled(isAvailable(command)); };
            refresh();
            QObject::connect(drawn, &QMenu::aboutToShow, action, refresh);
            QObject::connect(action, &QAction::triggered, bar, [perform, command] { perform(command); });
        }
    }
    return bar;
}

} // namespace tandemo
