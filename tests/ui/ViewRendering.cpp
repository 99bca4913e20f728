/*
 * Helpers for the view tests. They pick the scene graph the application picks, spin the event loop
 * for a fixed time so animations finish, and grab a window into a PNG under the artifacts folder.
 * They also find QML items by objectName through a walk of the item tree. renderToFile shows the
 * window and settles it before grabbing, so callers need no separate settle.
 */
#include "ViewRendering.h"

#include "ui/views/ViewModule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The views' QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(Tandemo_ViewsPlugin)

namespace tandemo::testing {

void useSoftwareRendering() { chooseViewRendering(); }

// Loops until `ms` have passed, handing Qt at most 10 ms of events per pass; a zero or negative
// `ms` returns at once.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString renderToFile(QQuickWindow& window, const QString& name, int settleMs) {
    if (!window.isVisible()) window.show();
    settle(settleMs);
    const QImage image = window.grabWindow();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    // The folder is made before saving, since QImage::save fails when the folder is missing.
    QDir().mkpath(QStringLiteral(TANDEMO_VIEW_ARTIFACTS));
    const QString path = QStringLiteral(TANDEMO_VIEW_ARTIFACTS) + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

// Depth-first with the parent before its children, so the result is in tree order and `root` comes
// first when it matches.
QList<QQuickItem*> items(QQuickItem* root, const QString& objectName) {
    QList<QQuickItem*> found;
    if (root->objectName() == objectName) found << root;
    for (QQuickItem* child : root->childItems()) found << items(child, objectName);
    return found;
}

QQuickItem* item(QQuickItem* root, const QString& objectName) {
    const QList<QQuickItem*> found = items(root, objectName);
    EXPECT_FALSE(found.isEmpty()) << objectName.toStdString();
    // value(0) yields a null pointer on an empty list, so after the non-fatal EXPECT the caller
    // gets nullptr rather than a crash here.
    return found.value(0);
}

// The centre is mapped to scene coordinates; a 100×40 item whose scene position is (10, 20) gives
// (60, 40).
QPointF windowPoint(QQuickItem* target) { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); }

} // namespace tandemo::testing
