/*
 * Converts Shortcut values to and from their D-Bus structure (sa{sv}) and reads a shortcut list
 * out of a received QVariant. Qt's D-Bus layer can marshal Shortcut and Shortcuts only after
 * registerShortcutTypes has registered these operators, so shortcutsFrom registers them itself
 * before it reads anything.
 */
#include "Shortcut.h"

#include <QDBusMetaType>

namespace tandemo::portal {

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerShortcutTypes() {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
}

Shortcuts shortcutsFrom(const QVariant& value) {
    registerShortcutTypes();
    // A value already demarshalled into Shortcuts is returned as it is. A value still wrapped as a
    // raw QDBusArgument is read only when its signature is exactly a(sa{sv}), so an array of any
    // other shape yields an empty list rather than a bad parse.
    if (value.userType() == qMetaTypeId<Shortcuts>()) return value.value<Shortcuts>();
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return {};
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(sa{sv})")) return {};
    Shortcuts shortcuts;
    argument >> shortcuts;
    return shortcuts;
}

} // namespace tandemo::portal
