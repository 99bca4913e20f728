#include "DesktopToolTip.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QToolTip>

namespace tandemo {

namespace {
bool hasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
} // namespace

void DesktopToolTip::registerForQml() {
    // One per QML engine: each floating panel's view has an engine of its own,
    // and a single shared instance would serve only the first to ask.
    static const bool registered = [] {
        qmlRegisterSingletonType<DesktopToolTip>("Tandemo.Desktop", 1, 0, "DesktopToolTip",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new DesktopToolTip; });
        return true;
    }();
    Q_UNUSED(registered);
}

void DesktopToolTip::show(QQuickItem* item, const QString& text) {
    if (!item || !hasWidgets()) return;
    const QPointF below(item->width() / 2, item->height() + 4);
    QToolTip::showText(item->mapToGlobal(below).toPoint(), text);
}

void DesktopToolTip::hide() {
    if (hasWidgets()) QToolTip::hideText();
}

} // namespace tandemo
