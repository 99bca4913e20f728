#pragma once

#include "KeyboardKeys.h"
#include "platform/KeyEvents.h"
#include "platform/linux/keys/DictationKey.h"
#include "platform/linux/keys/MonitorSet.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

struct udev;
struct udev_monitor;
struct libevdev;
class QSocketNotifier;

namespace tandemo::evdev {

// Key events read straight from the keyboard devices (/dev/input/event*),
// which every compositor leaves alone: the one way to see a bare Right Alt
// or Fn on a desktop without global shortcuts. The devices carry every
// keystroke, so the user opts in, and only the dictation key and Escape are
// told apart (see KeyboardKeys); no key is ever logged. Devices are only read,
// never grabbed: every application still gets every key.
//
// Keyboards are the input devices udev marks ID_INPUT_KEYBOARD; the set
// follows keyboards plugged in or out while it runs (a udev monitor). Reading
// needs membership of the "input" group, or a udev rule giving the seat's
// user access. Everything runs on the main thread, watched by the Qt event
// loop; devices open with the first monitor.
//
// Keys typed while a window of this application has the focus go nowhere:
// they are this application's own, which a source of its own keys reports
// (local monitors are refused; keys::MergedKeyEvents joins the two).
class EvdevKeyEvents final : public QObject, public KeyEvents {
    Q_OBJECT
public:
    enum class Access {
        readable,     // at least one keyboard can be read
        notPermitted, // keyboards exist but this user may not read them
        noKeyboard,   // udev knows no keyboard
    };

    // `ownWindowHasFocus` answers whether a window of this application has the
    // keyboard focus now; the default asks Qt.
    explicit EvdevKeyEvents(std::function<keys::DictationKey()> dictationKey,
                            std::function<bool()> ownWindowHasFocus = {}, QObject* parent = nullptr);
    ~EvdevKeyEvents() override;

    // Whether this user can read a keyboard now; opens each only to close it.
    static Access access();

    // Nothing when no keyboard can be read and udev cannot report new ones.
    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    // Refused: see above.
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override;
    void removeMonitor(MonitorToken token) override;

    // How many keyboards are being read.
    int keyboardCount() const { return int(m_keyboards.size()); }

signals:
    void keyboardsChanged();

private:
    struct Keyboard;

    bool start();
    void openKeyboard(const QString& node);
    void closeKeyboard(int fd);
    void readKeyboard(int fd);
    void readHotplug();
    void deliver(const std::optional<KeyEvent>& event);

    std::function<keys::DictationKey()> m_dictationKey;
    std::function<bool()> m_ownWindowHasFocus;
    keys::MonitorSet m_monitors;
    MonitorToken m_nextToken = 1;
    KeyboardKeys m_keys;
    udev* m_udev = nullptr;
    udev_monitor* m_hotplug = nullptr;
    std::unique_ptr<QSocketNotifier> m_hotplugNotifier;
    std::map<int, std::unique_ptr<Keyboard>> m_keyboards;
};

} // namespace tandemo::evdev
