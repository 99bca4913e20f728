// GLib comes first: its headers use "signals" as a name, which Qt defines as a macro.
#include <umockdev.h>

#include "FakeKeyboards.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <linux/input.h>
#include <mutex>
#include <unistd.h>

namespace tandemo::testing {

namespace {

// Sets one bit of an evdev bitmask of `size` bytes, eight codes per byte, low bit first. Codes
// past the buffer the caller gave are dropped, because the ioctl's size tells how many bits were
// asked for. For example, code 30 sets bit 6 of byte 3.
void setBit(guint8* bits, std::size_t size, unsigned bit) {
    if (bit / 8 < size) bits[bit / 8] |= guint8(1u << (bit % 8));
}

// Sysfs path of keyboard `number`'s event device: the child device that plugIn describes, with
// /sys in front. For 3 it ends in input3/event3.
QByteArray syspath(int number) {
    return "/sys/devices/platform/i8042/serio0/input/input" + QByteArray::number(number) + "/event" +
           QByteArray::number(number);
}

} // namespace

// bed and handler stay null outside the preload; isRunning() tests bed.
struct FakeKeyboards::Testbed {
    UMockdevTestbed* bed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    // Guards held, since answer runs on umockdev's thread while setHeldKeys runs on the test's
    // thread.
    std::mutex mutex;
    std::set<std::uint16_t> held;

    // Answers the ioctls libevdev asks of a keyboard: supported event types
    // and keys, name, id, and the state of keys, LEDs and switches. Runs on
    // umockdev's own thread.
    static gboolean answer(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* testbed = static_cast<Testbed*>(self);
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
        // Requests such as EVIOCGNAME(len) and EVIOCGBIT(type, len) carry the buffer length in
        // their size bits, so most branches below match on the number alone.
        const unsigned number = _IOC_NR(request), size = _IOC_SIZE(request);
        // Only evdev's 'E' requests are answered; any other request fails with ENOTTY, the error
        // for an ioctl the device does not support.
        if (_IOC_TYPE(request) != 'E') {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
        // Maps the caller's buffer of `size` bytes; if that fails, the call fails with EFAULT.
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, size, nullptr);
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        guint8* bytes = data->data;
        // Zeroed first, so every bitmask starts empty and any bit left unset reads as off.
        std::memset(bytes, 0, size);
        long result = 0;
        int error = 0;
        // These two have a fixed size, so the whole request code is compared.
        if (request == EVIOCGVERSION) {
            const int version = EV_VERSION;
            std::memcpy(bytes, &version, sizeof version);
        } else if (request == EVIOCGID) {
            input_id id{BUS_I8042, 1, 1, 0xab41};
            std::memcpy(bytes, &id, sizeof id);
        } else if (number == _IOC_NR(EVIOCGNAME(0))) {
            const char name[] = "Fake Keyboard";
            std::memcpy(bytes, name, std::min<std::size_t>(size, sizeof name));
            // The answer is the name's length including its NUL.
            result = long(sizeof name);
        } else if (number == _IOC_NR(EVIOCGPHYS(0)) || number == _IOC_NR(EVIOCGUNIQ(0))) {
            // No physical path and no unique id: ENOENT.
            result = -1;
            error = ENOENT;
        } else if (number == _IOC_NR(EVIOCGBIT(0, 0))) {
            // The event-type bitmask: only sync, key and misc events.
            for (unsigned type : {EV_SYN, EV_KEY, EV_MSC}) setBit(bytes, size, type);
            result = size;
        } else if (number == _IOC_NR(EVIOCGBIT(EV_KEY, 0))) {
            // Every code from KEY_ESC up to 255, plus KEY_FN, is supported, so any key a recording
            // sends is accepted.
            for (unsigned code = KEY_ESC; code < KEY_MAX_KEYBOARD; ++code) setBit(bytes, size, code);
            setBit(bytes, size, KEY_FN);
            result = size;
        } else if (number == _IOC_NR(EVIOCGBIT(EV_MSC, 0))) {
            setBit(bytes, size, MSC_SCAN);
            result = size;
        } else if (number == _IOC_NR(EVIOCGKEY(0))) {
            // Key state comes from setHeldKeys; it is empty unless a test sets it.
            std::lock_guard lock(testbed->mutex);
            for (std::uint16_t code : testbed->held) setBit(bytes, size, code);
            result = size;
        } else if (number > _IOC_NR(EVIOCGBIT(0, 0)) && number < _IOC_NR(EVIOCGBIT(EV_MAX + 1, 0))) {
            result = size; // other event types: none
        } else if (number == _IOC_NR(EVIOCGPROP(0)) || number == _IOC_NR(EVIOCGLED(0)) ||
                   number == _IOC_NR(EVIOCGSW(0))) {
            result = size;
        } else {
            result = -1;
            error = EINVAL;
        }
        // Returning TRUE tells umockdev that this handler dealt with the ioctl.
        umockdev_ioctl_client_complete(client, result, error);
        return TRUE;
    }

    // The highest key code counted as a keyboard key here.
    static constexpr unsigned KEY_MAX_KEYBOARD = 256;
};

FakeKeyboards::FakeKeyboards() : m_testbed(std::make_unique<Testbed>()) {
    // Outside the preload the test bed would be an empty folder nobody reads.
    const char* preload = std::getenv("LD_PRELOAD");
    // Outside the preload the constructor returns with bed still null.
    if (!preload || !std::strstr(preload, "libumockdev-preload")) return;
    m_testbed->bed = umockdev_testbed_new();
    m_testbed->handler = umockdev_ioctl_base_new();
    // answer gets the Testbed as user data; m_testbed holds it until the destructor.
    g_signal_connect(m_testbed->handler, "handle-ioctl", G_CALLBACK(&Testbed::answer), m_testbed.get());
}

FakeKeyboards::~FakeKeyboards() {
    if (m_testbed->bed) g_object_unref(m_testbed->bed);
    if (m_testbed->handler) g_object_unref(m_testbed->handler);
}

bool FakeKeyboards::isRunning() const { return m_testbed->bed != nullptr; }

// Builds a umockdev description: P lines give sysfs paths, N the device node, E udev properties
// and A attributes. The parent input device comes first, then its event child, which is marked as
// a keyboard. The input major is 13 and event minors start at 64, so keyboard 3 gets 13:67.
void FakeKeyboards::plugIn(int number, bool announce) {
    const QByteArray n = QByteArray::number(number);
    const QByteArray description = "P: /devices/platform/i8042/serio0/input/input" + n +
                                   "\nE: SUBSYSTEM=input\nE: NAME=\"Fake Keyboard\"\nA: name=Fake Keyboard\n\n"
                                   "P: /devices/platform/i8042/serio0/input/input" + n + "/event" + n +
                                   "\nN: input/event" + n + "\nE: DEVNAME=/dev/input/event" + n +
                                   "\nE: SUBSYSTEM=input\nE: ID_INPUT=1\nE: ID_INPUT_KEY=1\nE: ID_INPUT_KEYBOARD=1"
                                   "\nA: dev=13:" + QByteArray::number(64 + number) + "\n";
    umockdev_testbed_add_from_string(m_testbed->bed, description.constData(), nullptr);
    // The node's ioctls go to answer.
    umockdev_testbed_attach_ioctl(m_testbed->bed, ("/dev/input/event" + n).constData(), m_testbed->handler, nullptr);
    // Without the uevent the device is simply there for enumeration; udev listeners hear nothing.
    if (announce) umockdev_testbed_uevent(m_testbed->bed, syspath(number).constData(), "add");
}

void FakeKeyboards::unplug(int number) {
    // The remove event goes out before the device is deleted from the bed.
    umockdev_testbed_uevent(m_testbed->bed, syspath(number).constData(), "remove");
    umockdev_testbed_remove_device(m_testbed->bed, syspath(number).constData());
}

void FakeKeyboards::send(int number, const std::vector<InputEvent>& events) {
    const QByteArray node = "/dev/input/event" + QByteArray::number(number);
    // Bytes written to this descriptor are what readers of the node receive.
    const int fd = umockdev_testbed_get_dev_fd(m_testbed->bed, node.constData());
    for (const InputEvent& event : events) {
        // Zero-initialised, so the timestamp stays zero.
        input_event raw{};
        raw.type = event.type;
        raw.code = event.code;
        raw.value = event.value;
        [[maybe_unused]] const ssize_t written = ::write(fd, &raw, sizeof raw);
    }
}

void FakeKeyboards::play(int number, const QByteArray& recording) {
    std::vector<InputEvent> events;
    // simplified() folds runs of spaces, so split gives one word per field. For example, "E:
    // 0.000001 0001 0064 1" gives type 1, code 0x64 (KEY_RIGHTALT) and value 1. The time in
    // words[1] is ignored.
    for (const QByteArray& line : recording.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 5 || words[0] != "E:") continue;
        events.push_back({std::uint16_t(words[2].toUInt(nullptr, 16)), std::uint16_t(words[3].toUInt(nullptr, 16)),
                          words[4].toInt()});
    }
    send(number, events);
}

void FakeKeyboards::setHeldKeys(std::set<std::uint16_t> codes) {
    std::lock_guard lock(m_testbed->mutex);
    // Stored under the lock that answer takes to read it.
    m_testbed->held = std::move(codes);
}

} // namespace tandemo::testing
