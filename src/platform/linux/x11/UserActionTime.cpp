#include "UserActionTime.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

namespace tandemo::x11 {

namespace {

// Qt's X11 platform keeps the times in its connection and offers them
// through its native interface, by these names.
QPlatformNativeInterface* x11Interface() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return QGuiApplication::platformNativeInterface();
}

std::optional<quint32> connectionTime(QPlatformNativeInterface& native, const char* name) {
    const auto time = quint32(quintptr(native.nativeResourceForScreen(name, QGuiApplication::primaryScreen())));
    if (time == 0) return std::nullopt; // "CurrentTime": nothing known
    return time;
}

// Whether X time `a` is later than `b`; the 32-bit millisecond clock wraps.
bool later(quint32 a, quint32 b) { return qint32(a - b) > 0; }

} // namespace

std::optional<quint32> lastUserActionTime() {
    QPlatformNativeInterface* native = x11Interface();
    if (!native) return std::nullopt;
    return connectionTime(*native, "appusertime");
}

void adoptUserActionTime(quint32 time) {
    QPlatformNativeInterface* native = x11Interface();
    if (!native || time == 0) return;
    using SetTime = void (*)(QScreen*, quint32);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The user time goes on the windows this process maps; the application
    // time stamps its activation requests.
    for (const auto& [get, set] : {std::pair{"appusertime", "setappusertime"}, std::pair{"apptime", "setapptime"}}) {
        const std::optional<quint32> known = connectionTime(*native, get);
        if (known && !later(time, *known)) continue;
        // The interface hands every function out under one generic type.
        const auto function = reinterpret_cast<void*>(native->nativeResourceFunctionForScreen(set));
        if (const auto setTime = reinterpret_cast<SetTime>(function))
            setTime(screen, time);
    }
}

} // namespace tandemo::x11
