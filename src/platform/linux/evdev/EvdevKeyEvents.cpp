#include "EvdevKeyEvents.h"

#include "log/Log.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <unistd.h>

namespace tandemo::evdev {

namespace {

const char* const inputSubsystem = "input";

bool isKeyboard(udev_device* device) {
    const char* node = udev_device_get_devnode(device);
    const char* keyboard = udev_device_get_property_value(device, "ID_INPUT_KEYBOARD");
    return node && QByteArray(node).startsWith("/dev/input/event") && keyboard && QByteArray(keyboard) == "1";
}

// The device nodes of the keyboards udev knows now.
QStringList keyboardNodes(udev* context) {
    QStringList nodes;
    udev_enumerate* enumeration = udev_enumerate_new(context);
    if (!enumeration) return nodes;
    udev_enumerate_add_match_subsystem(enumeration, inputSubsystem);
    udev_enumerate_add_match_property(enumeration, "ID_INPUT_KEYBOARD", "1");
    udev_enumerate_scan_devices(enumeration);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration)) {
        udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!device) continue;
        if (isKeyboard(device)) nodes << QString::fromLocal8Bit(udev_device_get_devnode(device));
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumeration);
    return nodes;
}

int openNode(const QString& node) { return ::open(node.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

} // namespace

struct EvdevKeyEvents::Keyboard {
    QString node;
    int fd = -1;
    libevdev* device = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Keyboard() {
        notifier.reset();
        if (device) libevdev_free(device);
        if (fd >= 0) ::close(fd);
    }
};

EvdevKeyEvents::EvdevKeyEvents(std::function<keys::DictationKey()> dictationKey,
                               std::function<bool()> ownWindowHasFocus, QObject* parent)
    : QObject(parent), m_dictationKey(std::move(dictationKey)), m_ownWindowHasFocus(std::move(ownWindowHasFocus)) {
    if (!m_ownWindowHasFocus)
        m_ownWindowHasFocus = [] {
            return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::focusWindow();
        };
}

EvdevKeyEvents::~EvdevKeyEvents() {
    m_keyboards.clear();
    m_hotplugNotifier.reset();
    if (m_hotplug) udev_monitor_unref(m_hotplug);
    if (m_udev) udev_unref(m_udev);
}

EvdevKeyEvents::Access EvdevKeyEvents::access() {
    udev* context = udev_new();
    if (!context) return Access::noKeyboard;
    const QStringList nodes = keyboardNodes(context);
    udev_unref(context);
    if (nodes.isEmpty()) return Access::noKeyboard;
    for (const QString& node : nodes) {
        const int fd = openNode(node);
        if (fd >= 0) {
            ::close(fd);
            return Access::readable;
        }
    }
    return Access::notPermitted;
}

std::optional<KeyEvents::MonitorToken> EvdevKeyEvents::addGlobalMonitor(Handler handler) {
    if (!m_udev && !start()) return std::nullopt;
    const MonitorToken token = m_nextToken++;
    m_monitors.add(token, std::move(handler));
    return token;
}

std::optional<KeyEvents::MonitorToken> EvdevKeyEvents::addLocalMonitor(Handler) { return std::nullopt; }

// The devices stay open when the last monitor goes: monitors are reinstalled
// in one go, and a key pressed in between would be missed.
void EvdevKeyEvents::removeMonitor(MonitorToken token) { m_monitors.remove(token); }

bool EvdevKeyEvents::start() {
    m_udev = udev_new();
    if (!m_udev) return false;
    m_hotplug = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_hotplug && udev_monitor_filter_add_match_subsystem_devtype(m_hotplug, inputSubsystem, nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_hotplug) >= 0) {
        m_hotplugNotifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_hotplug), QSocketNotifier::Read);
        connect(m_hotplugNotifier.get(), &QSocketNotifier::activated, this, &EvdevKeyEvents::readHotplug);
    }
    for (const QString& node : keyboardNodes(m_udev)) openKeyboard(node);
    Log::write(QStringLiteral("keys: reading %1 keyboard device(s)").arg(m_keyboards.size()));
    if (!m_keyboards.empty() || m_hotplugNotifier) return true;
    if (m_hotplug) udev_monitor_unref(m_hotplug);
    udev_unref(m_udev);
    m_hotplug = nullptr;
    m_udev = nullptr;
    return false;
}

void EvdevKeyEvents::openKeyboard(const QString& node) {
    for (const auto& [fd, keyboard] : m_keyboards)
        if (keyboard->node == node) return;
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->node = node;
    keyboard->fd = openNode(node);
    if (keyboard->fd < 0 || libevdev_new_from_fd(keyboard->fd, &keyboard->device) < 0) return;
    // Something that calls itself a keyboard but has none of the keys.
    if (!libevdev_has_event_code(keyboard->device, EV_KEY, KEY_ESC)) return;
    const int fd = keyboard->fd;
    keyboard->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(keyboard->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readKeyboard(fd); });
    m_keyboards.emplace(fd, std::move(keyboard));
    emit keyboardsChanged();
}

void EvdevKeyEvents::closeKeyboard(int fd) {
    if (m_keyboards.erase(fd) == 0) return;
    deliver(m_keys.forget(fd, m_dictationKey()));
    emit keyboardsChanged();
}

void EvdevKeyEvents::readKeyboard(int fd) {
    auto found = m_keyboards.find(fd);
    if (found == m_keyboards.end()) return;
    libevdev* device = found->second->device;
    unsigned int flags = LIBEVDEV_READ_FLAG_NORMAL;
    while (true) {
        input_event event{};
        const int status = libevdev_next_event(device, flags, &event);
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped: libevdev hands over what changed meanwhile.
            flags = LIBEVDEV_READ_FLAG_SYNC;
        } else if (status == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC) {
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        } else if (status == -EAGAIN) {
            return;
        } else if (status < 0) {
            // The keyboard was unplugged (ENODEV) or failed.
            closeKeyboard(fd);
            return;
        }
        if (event.type == EV_KEY) deliver(m_keys.handle(fd, event.code, event.value, m_dictationKey()));
        // A handler may have closed everything (the object is being reinstalled).
        if (!m_keyboards.contains(fd)) return;
    }
}

void EvdevKeyEvents::readHotplug() {
    while (udev_device* device = udev_monitor_receive_device(m_hotplug)) {
        const QByteArray action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action == "add" && isKeyboard(device)) {
            openKeyboard(QString::fromLocal8Bit(node));
        } else if (action == "remove" && node) {
            for (const auto& [fd, keyboard] : m_keyboards) {
                if (keyboard->node == QString::fromLocal8Bit(node)) {
                    closeKeyboard(fd);
                    break;
                }
            }
        }
        udev_device_unref(device);
    }
}

void EvdevKeyEvents::deliver(const std::optional<KeyEvent>& event) {
    // The state is followed even while this application's windows have the
    // keys, so a key held across a change of focus is still told apart.
    if (event && !m_ownWindowHasFocus()) m_monitors.deliver(*event);
}

} // namespace tandemo::evdev
