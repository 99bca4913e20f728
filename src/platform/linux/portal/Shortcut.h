#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace tandemo::portal {

// One global shortcut as the GlobalShortcuts portal passes it, D-Bus type
// (sa{sv}): an id chosen by the application and its properties
// ("description" and "preferred_trigger" going out, "description" and
// "trigger_description" coming back).
struct Shortcut {
    QString id;
    QVariantMap properties;

    bool operator==(const Shortcut&) const = default;
};
using Shortcuts = QList<Shortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut);

// Registers the D-Bus types; call before the first use (repeating is harmless).
void registerShortcutTypes();
// The shortcuts in a received value of type a(sa{sv}); empty for any other value.
Shortcuts shortcutsFrom(const QVariant& value);

} // namespace tandemo::portal

Q_DECLARE_METATYPE(tandemo::portal::Shortcut)
