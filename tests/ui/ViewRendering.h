#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

namespace tandemo::testing {

// Renders as the application does (chooseViewRendering): with the software
// scene graph, which the offscreen platform always has.
void useSoftwareRendering();
// Shows `window`, lets its animations settle for `settleMs` and saves a picture
// of it as <artifacts>/<name>.png. Answers the picture's path.
QString renderToFile(QQuickWindow& window, const QString& name, int settleMs = 400);
// The items under `root` (itself included) called `objectName`, in tree order.
QList<QQuickItem*> items(QQuickItem* root, const QString& objectName);
// The first item under `root` called `objectName`; fails the test when there is none.
QQuickItem* item(QQuickItem* root, const QString& objectName);
// A point of `target` in its window's coordinates.
QPointF windowPoint(QQuickItem* target);
// Spins the event loop for `ms` so animations run to their end.
void settle(int ms);

} // namespace tandemo::testing
