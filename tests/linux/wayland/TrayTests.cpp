// The tray in a Wayland session, where only the StatusNotifierItem protocol on
// the session bus reaches a tray: the application's status item registers
// with the desktop's watcher, shows its icon, and its menu opens and acts when
// a tray host asks for it over D-Bus (com.canonical.dbusmenu), as the bars of
// wlroots compositors and KDE Plasma's panel do. The watcher and the host here
// are the test's own, on a private session bus, with headless sway as the
// compositor.
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/SwaySession.h"
#include "ui/TrayView.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace tandemo {
namespace {

// Started before main(), so the test's Qt application finds them: a session
// bus of its own (the fixture brings it with the accessibility bus; no X
// server) and the compositor.
testing::DesktopSession bus(testing::DesktopSession::Options{.xServer = false, .windowManager = false});
testing::SwaySession sway;
const bool clientOfSway = [] {
    qputenv("WAYLAND_DISPLAY", sway.display());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("DISPLAY");
    return true;
}();

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The desktop's StatusNotifierWatcher, with a host registered: it notes the
// items that register. It answers on a connection and a thread of its own,
// because Qt asks it with blocking calls from the main thread.
class Watcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // `service` is the item's bus name, or the path of its object on the caller's.
    void RegisterStatusNotifierItem(const QString& service) {
        const QString item =
            service.startsWith(u'/') ? message().service() + service : service + QStringLiteral("/StatusNotifierItem");
        QMutexLocker lock(&m_mutex);
        m_items << item;
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// One entry of a dbusmenu layout and those below it.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuEntry> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    const MenuEntry* find(const QString& wanted) const {
        if (label() == wanted) return this;
        for (const MenuEntry& child : children)
            if (const MenuEntry* found = child.find(wanted)) return found;
        return nullptr;
    }
};

MenuEntry readEntry(const QDBusArgument& argument) {
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.push_back(readEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// Waits for the answer to `call` while the main thread keeps serving the item.
std::optional<QDBusMessage> answer(const QDBusMessage& call) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    if (!testing::processEventsUntil([&] { return pending.isFinished(); }, QDeadlineTimer(10000))) return std::nullopt;
    if (pending.isError()) return std::nullopt;
    return pending.reply();
}

class WaylandTray : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        ASSERT_TRUE(sway.isRunning()) << sway.error().toStdString();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    }

    void SetUp() override {
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.sessionBusAddress(), QStringLiteral("tray-watcher"));
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                                  QDBusConnection::ExportAllProperties));
        watcher->moveToThread(&watcherThread);
        watcherThread.start();
        ASSERT_TRUE(connection.registerService(watcherService));
    }

    void TearDown() override {
        QDBusConnection connection(QStringLiteral("tray-watcher"));
        connection.unregisterService(watcherService);
        connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        watcher->deleteLater(); // in its thread, as that ends
        watcherThread.quit();
        watcherThread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-watcher"));
    }

    QThread watcherThread;
    Watcher* watcher = new Watcher;
};

TEST_F(WaylandTray, TheStatusItemRegistersAndItsMenuOpensAndActsOverDBus) {
    TrayView tray;
    std::vector<StatusMenuAction> chosen;
    int builds = 0;
    tray.menuProvider = [&] {
        ++builds;
        StatusMenuItem heading;
        heading.title = QStringLiteral("Hold Right Alt to dictate");
        heading.enabled = false;
        StatusMenuItem open;
        open.title = QStringLiteral("Open Tandemo");
        open.action = StatusAction::Open{};
        StatusMenuItem rightAlt;
        rightAlt.title = QStringLiteral("Right Alt");
        rightAlt.checked = true;
        rightAlt.action = StatusAction::ChooseKey{};
        StatusMenuItem key;
        key.title = QStringLiteral("Dictation Key");
        key.submenu = {rightAlt};
        StatusMenuItem quit;
        quit.title = QStringLiteral("Quit Tandemo");
        quit.action = StatusAction::Quit{};
        quit.quitShortcut = true;
        return std::vector<StatusMenuItem>{heading, StatusMenuItem(), open, key, quit};
    };
    tray.onAction = [&](const StatusMenuAction& action) { chosen.push_back(action); };
    ASSERT_TRUE(tray.isAvailable()) << "the watcher's host went unnoticed";
    tray.setIcon(StatusIcon{});

    // The item registers with the watcher and shows the icon.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !watcher->items().isEmpty(); }))
        << "no status item registered";
    const QString item = watcher->items().front();
    const qsizetype slash = item.indexOf(u'/');
    const QString service = item.left(slash);
    const QString itemPath = item.mid(slash);
    const std::optional<QDBusMessage> properties =
        answer(QDBusMessage::createMethodCall(service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("GetAll"))
               << QStringLiteral("org.kde.StatusNotifierItem"));
    ASSERT_TRUE(properties);
    const QVariantMap item_ = qdbus_cast<QVariantMap>(properties->arguments().value(0));
    EXPECT_EQ(item_.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(item_.value(QStringLiteral("ToolTip")).value<QDBusArgument>().currentType(),
              QDBusArgument::StructureType);
    const QDBusArgument pixmaps = item_.value(QStringLiteral("IconPixmap")).value<QDBusArgument>();
    int pixmapCount = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0, height = 0;
        QByteArray argb;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> argb;
        pixmaps.endStructure();
        EXPECT_EQ(argb.size(), width * height * 4);
        ++pixmapCount;
    }
    pixmaps.endArray();
    EXPECT_GT(pixmapCount, 0) << "the item shows no icon";
    const QString menuPath = qvariant_cast<QDBusObjectPath>(item_.value(QStringLiteral("Menu"))).path();
    ASSERT_FALSE(menuPath.isEmpty());

    // A left click in the host activates the item: no menu of the
    // application's own, which would be a window of its own here. (The item
    // answers once it has handled the click.)
    ASSERT_TRUE(answer(QDBusMessage::createMethodCall(service, itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                                                      QStringLiteral("Activate"))
                       << 100 << 10));
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty()) << "a menu opened as a window";
    EXPECT_EQ(builds, 0);

    // The host opens the menu: it says so, then reads what it holds.
    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    ASSERT_TRUE(
        answer(QDBusMessage::createMethodCall(service, menuPath, dbusmenu, QStringLiteral("AboutToShow")) << 0));
    EXPECT_EQ(builds, 1) << "opening the menu did not build it";
    std::optional<QDBusMessage> layout;
    const QString quit = QStringLiteral("Quit Tandemo");
    ASSERT_TRUE(testing::processEventsUntil([&] {
        layout = answer(QDBusMessage::createMethodCall(service, menuPath, dbusmenu, QStringLiteral("GetLayout"))
                        << 0 << -1 << QStringList());
        return layout && layout->arguments().size() == 2 &&
               readEntry(layout->arguments().at(1).value<QDBusArgument>()).find(quit);
    })) << "the menu never held its items";
    const MenuEntry root = readEntry(layout->arguments().at(1).value<QDBusArgument>());
    std::vector<QString> labels;
    for (const MenuEntry& entry : root.children)
        labels.push_back(entry.properties.value(QStringLiteral("type")).toString() == u"separator" ? QStringLiteral("—")
                                                                                                   : entry.label());
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Hold Right Alt to dictate"), QStringLiteral("—"),
                                            QStringLiteral("Open Tandemo"), QStringLiteral("Dictation Key"), quit}));
    EXPECT_FALSE(root.children.front().properties.value(QStringLiteral("enabled"), true).toBool());
    const MenuEntry* rightAlt = root.find(QStringLiteral("Right Alt"));
    ASSERT_TRUE(rightAlt) << "the submenu is not in the layout";
    EXPECT_EQ(rightAlt->properties.value(QStringLiteral("toggle-state")).toInt(), 1);

    // A click on an item in the host's menu acts.
    const MenuEntry* quitEntry = root.find(quit);
    ASSERT_TRUE(answer(QDBusMessage::createMethodCall(service, menuPath, dbusmenu, QStringLiteral("Event"))
                       << quitEntry->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !chosen.empty(); })) << "the click did nothing";
    EXPECT_TRUE(std::holds_alternative<StatusAction::Quit>(chosen.front()));
}

} // namespace
} // namespace tandemo

#include "TrayTests.moc"
