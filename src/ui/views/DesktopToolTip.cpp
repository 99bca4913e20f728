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
    // One for each engine that asks: every view has an engine of its own, and
    // an instance registered as such would serve only the first of them.
    static const int registered = qmlRegisterSingletonType<DesktopToolTip>(
        "Tandemo.Desktop", 1, 0, "DesktopToolTip", [](QQmlEngine*, QJSEngine*) -> QObject* { return new DesktopToolTip; });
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
