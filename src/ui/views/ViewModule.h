#pragma once

#include "core/dictation/Pill.h"
#include "core/setup/SetupWindowController.h"

#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

namespace tandemo {

// The views form one QML module, Tandemo.Views: the files under qml/ and the
// models' enumerations they test against, registered here.

// How the views draw: in software. The floating panels and the setup
// assistant are small, mostly still scenes; OpenGL would hold its driver (tens
// of megabytes) for the rest of the process's life once the first view showed.
// Called before the first view is made.
inline void chooseViewRendering() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

// Where the view `name` (its file name without ".qml") is inside the module.
inline QUrl viewSource(const char* name) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Tandemo/Views/%1.qml").arg(QLatin1String(name)));
}

// PillModel.PhaseKind for the pill.
struct PillModelForQml {
    Q_GADGET
    QML_FOREIGN(tandemo::PillModel)
    QML_NAMED_ELEMENT(PillModel)
    QML_UNCREATABLE("The dictation controller makes the pill's model.")
};

// SetupWindowController.Page for the setup assistant.
struct SetupWindowControllerForQml {
    Q_GADGET
    QML_FOREIGN(tandemo::SetupWindowController)
    QML_NAMED_ELEMENT(SetupWindowController)
    QML_UNCREATABLE("The application makes the setup assistant's controller.")
};

} // namespace tandemo
