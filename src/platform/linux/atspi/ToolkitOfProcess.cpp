#include "ToolkitOfProcess.h"

#include <QFile>

namespace tandemo::atspi {

TreePublishing treePublishingOfMaps(QByteArrayView maps) {
    const auto has = [maps](const char* file) { return maps.contains(QByteArrayView(file)); };
    // Firefox also loads GTK 3 but publishes through its own bridge, which it
    // starts as soon as the switch turns on.
    if (has("/libxul.so")) return TreePublishing::followsSwitch;
    // Qt reads the switch once, when the accessibility bus appears: its D-Bus
    // layer is not told when a property changes.
    if (has("/libQt5Gui.so") || has("/libQt6Gui.so")) return TreePublishing::decidesAtStart;
    // Chromium (and every Electron application) starts its bridge only if the
    // switch is on when it starts, and loads GTK 3 for its dialogs all the same.
    if (has("/icudtl.dat") && has(".pak\n")) return TreePublishing::decidesAtStart;
    if (has("/libgtk-4.so")) return TreePublishing::followsSwitch;
    // The ATK wrapper publishes whenever the accessibility bus answers; Debian's
    // Java loads it only where the system's accessibility.properties names it.
    if (has("/libatk-wrapper.so")) return TreePublishing::always;
    if (has("/libgtk-3.so") || has("/libgtk-x11-2.0.so")) return TreePublishing::always;
    if (has("/libjvm.so") || has("/libvclplug_genlo.so")) return TreePublishing::ownSetting;
    return TreePublishing::unknown;
}

TreePublishing treePublishingOfProcess(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (pid <= 0 || !maps.open(QIODevice::ReadOnly)) return TreePublishing::unknown;
    return treePublishingOfMaps(maps.readAll());
}

} // namespace tandemo::atspi
