#include "FloatingQuickWindow.h"

#include "DesktopToolTip.h"
#include "log/Log.h"

#include <QQmlError>

#include <utility>

namespace tandemo {

void FloatingQuickView::load(const QUrl& source, const QVariantMap& properties) {
    m_source = source;
    m_properties = properties;
}

QQuickView& FloatingQuickView::view() {
    if (m_view) return *m_view;
    DesktopToolTip::registerForQml();
    m_view = std::make_unique<QQuickView>();
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (m_ignoresMouseEvents) flags |= Qt::WindowTransparentForInput;
    m_view->setFlags(flags);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(m_size);
    if (m_origin) m_view->setPosition(*m_origin);
    m_view->setOpacity(m_alpha);
    if (!m_source.isEmpty()) {
        m_view->setInitialProperties(m_properties);
        m_view->setSource(m_source);
        for (const QQmlError& error : m_view->errors()) Log::write(QStringLiteral("views: ") + error.toString());
    }
    return *m_view;
}

void FloatingQuickView::setSize(QSize size) {
    m_size = size;
    if (m_view) m_view->resize(size);
}

void FloatingQuickView::setOrigin(QPoint origin) {
    m_origin = origin;
    if (m_view) m_view->setPosition(origin);
}

void FloatingQuickView::setIgnoresMouseEvents(bool ignores) {
    m_ignoresMouseEvents = ignores;
    if (m_view) m_view->setFlag(Qt::WindowTransparentForInput, ignores);
}

void FloatingQuickView::orderFront() {
    QQuickView& shown = view();
    const bool wasHidden = !shown.isVisible();
    shown.setOpacity(m_alpha);
    shown.showNormal();
    shown.raise();
    if (wasHidden && m_onShown) m_onShown(shown);
}

void FloatingQuickView::setAlpha(double alpha) {
    auto replaced = stopAnimation();
    m_alpha = alpha;
    if (m_view) m_view->setOpacity(alpha);
    if (replaced) replaced();
}

void FloatingQuickView::animateAlpha(double alpha, Duration duration, std::function<void()> completion) {
    QQuickView& faded = view(); // from the opacity it has
    auto replaced = stopAnimation();
    m_alpha = alpha;
    auto* animation = new QPropertyAnimation(&faded, "opacity", &faded);
    animation->setStartValue(faded.opacity());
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
