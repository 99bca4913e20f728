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
    static DesktopToolTip* const instance = [] {
        auto* toolTip = new DesktopToolTip;
        qmlRegisterSingletonInstance("Tandemo.Desktop", 1, 0, "DesktopToolTip", toolTip);
        return toolTip;
    }();
    Q_UNUSED(instance);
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
