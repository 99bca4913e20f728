#include "WaylandPanels.h"

#include "PanelAnchoring.h"
#include "log/Log.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <algorithm>

namespace tandemo::wayland {

namespace {

// Qt's own connection to the compositor and the objects it made on it.
QPlatformNativeInterface* native() { return QGuiApplication::platformNativeInterface(); }
wl_display* qtDisplay() { return static_cast<wl_display*>(native()->nativeResourceForIntegration("wl_display")); }
wl_compositor* qtCompositor() {
    return static_cast<wl_compositor*>(native()->nativeResourceForIntegration("compositor"));
}
// The surface Qt made for `window`; a new one each time the window is shown.
wl_surface* surfaceOf(QWindow& window) {
    return static_cast<wl_surface*>(native()->nativeResourceForWindow("surface", &window));
}

// The first item named `name` in the scene of `window`, depth first.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// The compositor's layer shell, bound on Qt's connection with an event queue
// of its own, so its events are handled here and never inside Qt's handlers.
// The queue is read whenever the main loop is about to wait.
class LayerShell final : public QObject {
public:
    static std::shared_ptr<LayerShell> open();
    ~LayerShell() override;
    LayerShell(const LayerShell&) = delete;
    LayerShell& operator=(const LayerShell&) = delete;

    zwlr_layer_shell_v1* shell() const { return m_shell; }
    // Sends what was asked and handles the answers; false once the connection failed.
    bool roundtrip() { return wl_display_roundtrip_queue(m_display, m_queue) >= 0; }
    void dispatchArrived() { wl_display_dispatch_queue_pending(m_display, m_queue); }

private:
    explicit LayerShell(wl_display* display);
    static void announce(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void withdraw(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{&LayerShell::announce, &LayerShell::withdraw};

    wl_display* m_display;
    wl_event_queue* m_queue;
    wl_registry* m_registry = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
};

std::shared_ptr<LayerShell> LayerShell::open() {
    wl_display* display = qtDisplay();
    if (!display) return nullptr;
    std::shared_ptr<LayerShell> layerShell(new LayerShell(display));
    if (!layerShell->roundtrip() || !layerShell->m_shell) return nullptr;
    return layerShell;
}

LayerShell::LayerShell(wl_display* display) : m_display(display), m_queue(wl_display_create_queue(display)) {
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &LayerShell::dispatchArrived);
}

LayerShell::~LayerShell() {
    // After the application object is gone, so is Qt's connection.
    if (!qGuiApp) return;
    if (m_shell) {
        if (zwlr_layer_shell_v1_get_version(m_shell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(m_shell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_shell));
    }
    wl_registry_destroy(m_registry);
    wl_event_queue_destroy(m_queue);
}

void LayerShell::announce(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
    auto* layerShell = static_cast<LayerShell*>(self);
    if (layerShell->m_shell || std::string_view(interface) != zwlr_layer_shell_v1_interface.name) return;
    layerShell->m_shell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<std::uint32_t>(version, 4)));
}

// A panel window in a Wayland session, with the input region of its clickable part.
class WaylandPanel : public QObject, public PanelSurface {
public:
    WaylandPanel(QQuickWindow& window, QString clickableItem)
        : m_window(window), m_clickableItemName(std::move(clickableItem)) {}

    void setTakesClicks(bool takes) override {
        m_takesClicks = takes;
        updateInputRegion();
    }

protected:
    // The part of the window that takes clicks now; empty when none does.
    QRect clickableRect() {
        if (!m_takesClicks) return {};
        if (!m_clickableItem) {
            m_clickableItem = findItem(m_window.contentItem(), m_clickableItemName);
            if (!m_clickableItem) return {};
            for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                                &QQuickItem::heightChanged, &QQuickItem::visibleChanged})
                connect(m_clickableItem, signal, this, &WaylandPanel::updateInputRegion);
        }
        if (!m_clickableItem->isVisible() || !m_clickableItem->parentItem()) return {};
        // The item's own box, not its momentary scale: a bouncing capsule keeps
        // taking clicks where it comes to rest.
        const QRectF box(m_clickableItem->x(), m_clickableItem->y(), m_clickableItem->width(),
                         m_clickableItem->height());
        return m_clickableItem->parentItem()->mapRectToScene(box).toAlignedRect();
    }

    // Gives the window's surface the input region of its clickable part. Only
    // while the surface may be committed (shown, and placed where placement
    // needs an answer from the compositor).
    void updateInputRegion() {
        if (!canCommit()) return;
        const QRect clickable = clickableRect();
        wl_surface* surface = surfaceOf(m_window);
        if (!surface || (m_regionApplied && clickable == m_appliedRegion)) return;
        wl_region* region = wl_compositor_create_region(qtCompositor());
        if (!clickable.isEmpty()) wl_region_add(region, clickable.x(), clickable.y(), clickable.width(), clickable.height());
        wl_surface_set_input_region(surface, region);
        wl_region_destroy(region);
        wl_surface_commit(surface);
        m_appliedRegion = clickable;
        m_regionApplied = true;
    }

    // A new surface needs its region anew.
    void forgetInputRegion() { m_regionApplied = false; }
    virtual bool canCommit() const { return m_window.isVisible(); }

    QQuickWindow& m_window;

private:
    QString m_clickableItemName;
    QPointer<QQuickItem> m_clickableItem;
    bool m_takesClicks = false;
    QRect m_appliedRegion;
    bool m_regionApplied = false;
};

// Without the layer shell: an ordinary window that the desktop places.
class DesktopPlacedPanel final : public WaylandPanel {
public:
    using WaylandPanel::WaylandPanel;

    void place(QPoint) override {}
    void show() override {
        if (m_window.isVisible()) return;
        m_window.show();
        forgetInputRegion();
        updateInputRegion();
    }
    void hide() override { m_window.hide(); }
};

// A layer surface on the overlay layer, placed by the compositor.
class LayerPanel final : public WaylandPanel {
public:
    LayerPanel(std::shared_ptr<LayerShell> shell, QQuickWindow& window, QString clickableItem)
        : WaylandPanel(window, std::move(clickableItem)), m_shell(std::move(shell)) {
        // Qt gives no shell role to the surfaces of windows that bypass the
        // window manager while this is set (it applies to no other window of
        // the application), which leaves the role for the layer shell.
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
        m_window.setFlag(Qt::BypassWindowManagerHint);
        connect(&m_window, &QWindow::widthChanged, this, &LayerPanel::applyPlacement);
        connect(&m_window, &QWindow::heightChanged, this, &LayerPanel::applyPlacement);
    }
    ~LayerPanel() override { detach(); }

    void place(QPoint origin) override {
        m_origin = origin;
        applyPlacement();
    }

    void show() override {
        if (m_window.isVisible() && m_layer) return;
        // Qt makes a fresh surface and commits it without content; it draws
        // only once the exposure it queued is handled, after the surface has
        // its role and the compositor's first configure is acknowledged.
        m_window.show();
        attach();
    }

    void hide() override {
        // The role object goes before Qt destroys its surface.
        detach();
        m_window.hide();
    }

private:
    bool canCommit() const override { return m_window.isVisible() && m_layer && m_configured; }

    void attach() {
        wl_surface* surface = surfaceOf(m_window);
        if (!surface) return;
        m_layer = zwlr_layer_shell_v1_get_layer_surface(m_shell->shell(), surface, nullptr,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tandemo-panel");
        zwlr_layer_surface_v1_add_listener(m_layer, &layerListener, this);
        zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer,
                                                         ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        // Kept clear of bars and docks, keeping no room of its own.
        zwlr_layer_surface_v1_set_exclusive_zone(m_layer, 0);
        m_configured = false;
        forgetInputRegion();
        sendPlacement();
        wl_surface_commit(surface);
        m_shell->roundtrip();
        updateInputRegion();
    }

    void detach() {
        if (!m_layer || !qGuiApp) return;
        zwlr_layer_surface_v1_destroy(m_layer);
        m_layer = nullptr;
        m_configured = false;
    }

    // Anchors and sizes the surface to show the window where the application
    // placed it, relative to the visible part of that screen.
    void sendPlacement() {
        std::vector<QRect> areas;
        for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
        const QRect panel(m_origin, m_window.size());
        const Anchoring anchoring = anchoringWithin(areaOf(panel, areas).value_or(panel), panel);
        std::uint32_t edges = 0;
        if (anchoring.top) edges |= ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP;
        if (anchoring.bottom) edges |= ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        if (anchoring.left) edges |= ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
        if (anchoring.right) edges |= ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        zwlr_layer_surface_v1_set_anchor(m_layer, edges);
        const QMargins& margins = anchoring.margins;
        zwlr_layer_surface_v1_set_margin(m_layer, margins.top(), margins.right(), margins.bottom(), margins.left());
        zwlr_layer_surface_v1_set_size(m_layer, std::uint32_t(std::max(1, m_window.width())),
                                       std::uint32_t(std::max(1, m_window.height())));
    }

    // A new place or size while shown: the compositor answers with a
    // configure, acknowledged when it arrives.
    void applyPlacement() {
        if (!canCommit()) return;
        sendPlacement();
        if (wl_surface* surface = surfaceOf(m_window)) wl_surface_commit(surface);
        updateInputRegion();
    }

    static void configure(void* self, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t,
                          std::uint32_t) {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        static_cast<LayerPanel*>(self)->m_configured = true;
    }

    // The compositor took the surface off its output (the output went away):
    // the window is hidden, so the next show places it anew.
    static void closed(void* self, zwlr_layer_surface_v1*) {
        auto* panel = static_cast<LayerPanel*>(self);
        QMetaObject::invokeMethod(panel, [panel] { panel->hide(); }, Qt::QueuedConnection);
    }
    static constexpr zwlr_layer_surface_v1_listener layerListener{&LayerPanel::configure, &LayerPanel::closed};

    std::shared_ptr<LayerShell> m_shell;
    zwlr_layer_surface_v1* m_layer = nullptr;
    bool m_configured = false;
    QPoint m_origin;
};

} // namespace

std::unique_ptr<PanelSurface> panelSurface(QQuickWindow& window, const QString& clickableItem) {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
    // Asked once per run; the panels share it.
    static const std::shared_ptr<LayerShell> shell = [] {
        std::shared_ptr<LayerShell> opened = LayerShell::open();
        if (opened)
            Log::write(QStringLiteral("panels: on the overlay layer of the compositor's layer shell"));
        else
            Log::write(QStringLiteral("panels: the compositor offers no layer shell; where the pill and the island "
                                      "appear, and whether they stay above other windows, is up to the desktop"));
        return opened;
    }();
    if (shell) return std::make_unique<LayerPanel>(shell, window, clickableItem);
    return std::make_unique<DesktopPlacedPanel>(window, clickableItem);
}

} // namespace tandemo::wayland
