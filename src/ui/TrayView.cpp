#include "TrayView.h"

#include "MenuBar.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSystemTrayIcon>

namespace tandemo {

namespace {
const QColor systemRed(255, 59, 48);
}

QPixmap drawStatusIcon(const StatusIcon& icon, int size, const QColor& foreground) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (icon.disabledLook) p.setOpacity(0.4);
    const QColor colour = icon.red ? systemRed : foreground;
    const qreal s = size;
    const QRectF circle(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
    switch (icon.symbol) {
    case StatusIcon::Symbol::dictationRecording: // a filled circle with a white record dot
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(circle);
        p.setBrush(Qt::white);
        p.drawEllipse(circle.center(), s * 0.17, s * 0.17);
        break;
    case StatusIcon::Symbol::dictationProcessing: // an outlined circle with three dots
        p.setPen(QPen(colour, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(s / 2 + i * s * 0.2, s / 2), s * 0.06, s * 0.06);
        break;
    case StatusIcon::Symbol::meetingRecording: { // a filled circle with white wave bars
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(circle);
        p.setBrush(Qt::white);
        const qreal heights[] = {0.18, 0.38, 0.26, 0.44, 0.22};
        for (int i = 0; i < 5; ++i) {
            const qreal h = heights[i] * s;
            p.drawRoundedRect(QRectF(s * (0.27 + i * 0.1), (s - h) / 2, s * 0.06, h), s * 0.03, s * 0.03);
        }
        break;
    }
    case StatusIcon::Symbol::idle: { // a text cursor (I-beam)
        p.setPen(QPen(colour, s * 0.09, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.18), QPointF(s / 2, s * 0.82));
        p.drawLine(QPointF(s * 0.34, s * 0.14), QPointF(s * 0.66, s * 0.14));
        p.drawLine(QPointF(s * 0.34, s * 0.86), QPointF(s * 0.66, s * 0.86));
        break;
    }
    }
    return pixmap;
}

TrayView::TrayView(QObject* parent) : QObject(parent), m_menu(std::make_unique<QMenu>()) {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (onMenuOpening) onMenuOpening();
        rebuildMenu();
    });
    // A menu hides before the chosen item's action runs: told from the event loop, after it.
    connect(
        m_menu.get(), &QMenu::aboutToHide, this,
        [this] {
            if (onMenuClosed) onMenuClosed();
        },
        Qt::QueuedConnection);
    // A left click opens the same menu, as a menu-bar item does. A Wayland
    // client cannot open a menu at the pointer outside its own windows (the
    // menu would become a window of its own, placed by the compositor): there
    // the tray's host shows the menu, on a right click.
    const bool popupsAnywhere = QGuiApplication::platformName() != QLatin1String("wayland");
    connect(m_tray, &QSystemTrayIcon::activated, this, [this, popupsAnywhere](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && popupsAnywhere) m_menu->popup(QCursor::pos());
    });
}

TrayView::~TrayView() = default;

bool TrayView::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayView::setIcon(const StatusIcon& icon) {
    const QColor foreground = QApplication::palette().color(QPalette::WindowText);
    QIcon drawn;
    for (int size : {16, 22, 24, 32, 44, 48, 64}) drawn.addPixmap(drawStatusIcon(icon, size, foreground));
    m_tray->setIcon(drawn);
    m_tray->setToolTip(icon.clock ? QStringLiteral("Tandemo — ") + *icon.clock : QStringLiteral("Tandemo"));
    // The menu is drawn when it opens; the clock in it keeps ticking while it stays open.
    if (m_clockAction && icon.clock) {
        const QString text = m_clockAction->text();
        m_clockAction->setText(text.left(text.indexOf(QLatin1Char('\t')) + 1) + literalMenuText(*icon.clock));
    }
    m_tray->show(); // once it has an icon to show
}

void TrayView::rebuildMenu() {
    m_menu->clear();
    m_clockAction = nullptr;
    if (menuProvider) fill(m_menu.get(), menuProvider());
}

void TrayView::fill(QMenu* menu, const std::vector<StatusMenuItem>& items) {
    menu->setToolTipsVisible(true);
    for (const StatusMenuItem& item : items) {
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        // Text after a tab sits right-aligned, in the column menus keep for shortcuts.
        const QString title = QString(item.indentation * 4, QLatin1Char(' ')) + literalMenuText(item.title) +
                              (item.clock.isEmpty() ? QString() : QLatin1Char('\t') + literalMenuText(item.clock));
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(title);
            fill(sub, item.submenu);
            continue;
        }
        QAction* action = menu->addAction(title);
        if (!item.clock.isEmpty()) m_clockAction = action;
        action->setEnabled(item.enabled && item.action.has_value());
        action->setToolTip(item.tooltip.isEmpty() ? item.title : item.tooltip);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (item.quitShortcut) action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        if (item.action) {
            const StatusMenuAction chosen = *item.action;
            connect(action, &QAction::triggered, this, [this, chosen] {
                if (onAction) onAction(chosen);
            });
        }
    }
}

} // namespace tandemo
