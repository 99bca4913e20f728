#pragma once

#include "platform/Accessibility.h"

#include <QByteArrayView>

namespace tandemo::atspi {

// How the toolkit of a process decides to publish its accessibility tree, told
// by the files the process has mapped (`maps`, the text of /proc/PID/maps):
//   Firefox (libxul), GTK 4                → followsSwitch
//   Qt 5 and 6 (Qt WebEngine too), Chromium
//   and Electron (icudtl.dat with .pak)    → decidesAtStart
//   GTK 3 and 2, Java with the ATK wrapper → always
//   Java without it, LibreOffice on its
//   plain X11 plugin                       → ownSetting
//   anything else                          → unknown
TreePublishing treePublishingOfMaps(QByteArrayView maps);

// The same for the running process `pid`; unknown when its maps cannot be read.
TreePublishing treePublishingOfProcess(qint64 pid);

} // namespace tandemo::atspi
