#pragma once

#include <QString>

namespace tandemo {

// The application identifier of a Linux process in the form the call and
// browser catalogue uses (the keys of its tables, such as "us.zoom.xos" or
// "com.google.Chrome"), from what the sound server and the process tell:
//   executable      the file name of the process's executable ("chrome"; a
//                   path is cut to its file name),
//   flatpakId       the Flatpak application id of a sandboxed process,
//   applicationId   the client's "application.id" property,
// each empty when unknown. A known Flatpak id wins over a known
// "application.id", which wins over a known executable. An unknown
// application keeps its Flatpak id or else its "application.id"; with neither
// the result is empty.
QString applicationIdFor(const QString& executable, const QString& flatpakId, const QString& applicationId);

// The application identifier of a window in the same form, from the
// application id a Wayland compositor gives it (its desktop entry's name:
// "chromium", "google-chrome", "org.mozilla.firefox") or the class of an X11
// window ("Google-chrome", "firefox-esr"), without regard to case. An unknown
// one is kept as it is.
QString applicationIdForWindow(const QString& windowApplicationId);

} // namespace tandemo
