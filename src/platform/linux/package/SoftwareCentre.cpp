// GIO looks up and starts the handler as the freedesktop rules for default
// applications say, on every desktop. It comes before any Qt header: GDBus has
// members named like Qt's "signals".
#include <gio/gio.h>

#include "SoftwareCentre.h"

namespace tandemo::package {

namespace {

constexpr char scheme[] = "appstream";

} // namespace

bool SoftwareCentre::isAvailable() const {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

bool SoftwareCentre::show() const {
    const QByteArray uri = QByteArray(scheme) + "://" + m_componentId.toUtf8();
    return g_app_info_launch_default_for_uri(uri.constData(), nullptr, nullptr);
}

} // namespace tandemo::package
