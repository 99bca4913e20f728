#include "FloatingQuickWindow.h"

#include "DesktopToolTip.h"
#include "log/Log.h"

#include <QQmlError>

#include <utility>

namespace tandemo {

FloatingQuickView::FloatingQuickView(QSize size) : m_view(std::make_unique<QQuickView>()) {
    DesktopToolTip::registerForQml();
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                     Qt::WindowTransparentForInput);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(size);
}

void FloatingQuickView::load(const QUrl& source, const QVariantMap& properties) {
    m_view->setInitialProperties(properties);
    m_view->setSource(source);
    for (const QQmlError& error : m_view->errors()) Log::write(QStringLiteral("views: ") + error.toString());
}

void FloatingQuickView::orderFront() {
    const bool wasHidden = !m_view->isVisible();
    m_view->setOpacity(m_alpha);
    m_view->showNormal();
    m_view->raise();
    if (wasHidden && m_onShown) m_onShown(*m_view);
}

void FloatingQuickView::setAlpha(double alpha) {
    auto replaced = stopAnimation();
    m_alpha = alpha;
    m_view->setOpacity(alpha);
    if (replaced) replaced();
}

void FloatingQuickView::animateAlpha(double alpha, Duration duration, std::function<void()> completion) {
    auto replaced = stopAnimation();
    m_alpha = alpha;
    auto* animation = new QPropertyAnimation(m_view.get(), "opacity", m_view.get());
    animation->setStartValue(m_view->opacity());
    animation->setEndValue(alpha);
    animation->setDuration(static_cast<int>(duration.count()));
    m_completion = std::move(completion);
    QObject::connect(animation, &QAbstractAnimation::finished, animation, [this, animation] {
        animation->deleteLater();
        if (auto finished = std::exchange(m_completion, {})) finished();
    });
    m_animation = animation;
    animation->start();
    // A replaced animation still reports its end, as the port promises.
    if (replaced) replaced();
}

std::function<void()> FloatingQuickView::stopAnimation() {
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    return std::exchange(m_completion, {});
}

} // namespace tandemo
