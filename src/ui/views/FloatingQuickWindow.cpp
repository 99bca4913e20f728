#include "FloatingQuickWindow.h"

#include "DesktopToolTip.h"
#include "log/Log.h"

#include <QQmlError>
#include <QQuickItem>

#include <algorithm>
#include <utility>

namespace tandemo {

namespace {

// A rectangle with corners rounded by `radius`, as a region of whole pixels.
QRegion roundedRegion(const QRect& rect, int radius) {
    radius = std::clamp(radius, 0, std::min(rect.width(), rect.height()) / 2);
    if (radius == 0) return rect;
    const int diameter = 2 * radius;
    QRegion region(rect.adjusted(radius, 0, -radius, 0));
    region += rect.adjusted(0, radius, 0, -radius);
    region += QRegion(QRect(rect.topLeft(), QSize(diameter, diameter)), QRegion::Ellipse);
    region += QRegion(QRect(rect.right() - diameter + 1, rect.top(), diameter, diameter), QRegion::Ellipse);
    region += QRegion(QRect(rect.left(), rect.bottom() - diameter + 1, diameter, diameter), QRegion::Ellipse);
    region +=
        QRegion(QRect(rect.right() - diameter + 1, rect.bottom() - diameter + 1, diameter, diameter), QRegion::Ellipse);
    return region;
}

QQuickItem* outlineItem(const QQuickView& view) {
    const QQuickItem* root = view.rootObject();
    return root ? root->property("outline").value<QQuickItem*>() : nullptr;
}

} // namespace

void FloatingQuickView::load(const QUrl& source, const QVariantMap& properties) {
    m_source = source;
    m_properties = properties;
    if (!m_view) return;
    m_view->setInitialProperties(properties);
    m_view->setSource(source);
    for (const QQmlError& error : m_view->errors()) Log::write(QStringLiteral("views: ") + error.toString());
}

QQuickView& FloatingQuickView::view() {
    if (m_view) return *m_view;
    DesktopToolTip::registerForQml();
    m_view = std::make_unique<QQuickView>();
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    m_view->setFlag(Qt::WindowTransparentForInput, m_clicks == Clicks::passThrough);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(m_size);
    if (m_placed) m_view->setPosition(m_origin);
    // The outline is read once a frame, before the frame is drawn: it moves
    // with the view's animations, and nothing changes between frames.
    QObject::connect(m_view.get(), &QQuickWindow::afterAnimating, m_view.get(), [this] { reportOutline(); });
    if (m_made) m_made(*this);
    faded().setProperty("opacity", m_alpha);
    if (!m_source.isEmpty()) load(m_source, m_properties);
    return *m_view;
}

void FloatingQuickView::setSize(QSize size) {
    m_size = size;
    if (m_view) m_view->resize(size);
}

void FloatingQuickView::reportOutline() {
    QRegion current = outline();
    if (current == m_outline) return;
    m_outline = std::move(current);
    if (m_outlineChanged) m_outlineChanged(m_outline);
}

QRegion FloatingQuickView::outline() const {
    if (!m_view) return {};
    const QQuickItem* item = outlineItem(*m_view);
    if (!item || !item->isVisible()) return {};
    const QRect rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    const qreal radius = item->property("radius").toReal() * item->scale();
    return roundedRegion(rect, qRound(radius));
}

void FloatingQuickView::setSurface(std::unique_ptr<PanelSurface> surface) {
    m_surface = std::move(surface);
    if (m_surface) m_surface->setTakesClicks(!ignoresMouseEvents());
}

void FloatingQuickView::setOrigin(QPoint origin) {
    m_origin = origin;
    m_placed = true;
    if (m_view) m_view->setPosition(origin);
    if (m_surface) m_surface->place(origin);
}

void FloatingQuickView::orderFront() {
    view();
    // The shape before the window shows, not at its first frame.
    reportOutline();
    faded().setProperty("opacity", m_alpha);
    if (m_surface) {
        m_surface->show();
    } else {
        m_view->showNormal();
        m_view->raise();
    }
}

void FloatingQuickView::orderOut() {
    if (m_surface) m_surface->hide();
    else if (m_view) m_view->hide();
}

void FloatingQuickView::setIgnoresMouseEvents(bool ignores) {
    m_clicks = ignores ? Clicks::passThrough : Clicks::received;
    if (m_view) m_view->setFlag(Qt::WindowTransparentForInput, ignores);
    if (m_surface) m_surface->setTakesClicks(!ignores);
}

void FloatingQuickView::setAlpha(double alpha) {
    auto replaced = stopAnimation();
    m_alpha = alpha;
    if (m_view) faded().setProperty("opacity", alpha);
    if (replaced) replaced();
}

void FloatingQuickView::animateAlpha(double alpha, Duration duration, std::function<void()> completion) {
    view(); // fades from the opacity it has
    auto replaced = stopAnimation();
    m_alpha = alpha;
    auto* animation = new QPropertyAnimation(&faded(), "opacity", m_view.get());
    animation->setStartValue(faded().property("opacity"));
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

QObject& FloatingQuickView::faded() {
    // A compositor that places the window also ignores its opacity (Wayland
    // has no window opacity): there the content fades instead.
    if (m_surface) return *m_view->contentItem();
    return *m_view;
}

std::function<void()> FloatingQuickView::stopAnimation() {
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    return std::exchange(m_completion, {});
}

} // namespace tandemo
