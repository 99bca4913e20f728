/*
 * Builds the setup assistant's window as a fixed-size QQuickView that loads the SetupView QML,
 * with the controller handed to the QML as its `setup` property, and brings it to the front on
 * demand. The window and the controller are tied in both directions: the controller's
 * doneRequested hides the view, and each change in the view's visibility reaches the controller
 * through setWindowShown.
 */
#include "SetupWindow.h"

#include "core/setup/SetupWindowController.h"
#include "log/Log.h"
#include "ui/views/ViewModule.h"

#include <QGuiApplication>
#include <QQmlError>
#include <QScreen>

namespace tandemo {

SetupWindow::SetupWindow(SetupWindowController& controller) : m_view(std::make_unique<QQuickView>()) {
    m_view->setTitle(QStringLiteral("Set Up Tandemo"));
    m_view->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_view->setMinimumSize(size);
    m_view->setMaximumSize(size);
    m_view->resize(size);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    // This must come before setSource, because Qt applies initial properties only when the
    // source's root object is created.
    m_view->setInitialProperties({{QStringLiteral("setup"), QVariant::fromValue<QObject*>(&controller)}});
    m_view->setSource(viewSource("SetupView"));
    // Load errors are only logged; the window is still built and can be shown.
    for (const QQmlError& error : m_view->errors()) Log::write(QStringLiteral("views: ") + error.toString());
    // The window is centred in the primary screen's usable area; with no primary screen it keeps
    // whatever position the platform gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_view->setPosition(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    QObject::connect(&controller, &SetupWindowController::doneRequested, m_view.get(), &QWindow::hide);
    QObject::connect(m_view.get(), &QWindow::visibleChanged, &controller, &SetupWindowController::setWindowShown);
}

void SetupWindow::present() {
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

} // namespace tandemo
