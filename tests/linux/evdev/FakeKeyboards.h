#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

struct _UMockdevTestbed;

namespace tandemo::testing {

// One key event as a keyboard device reports it (struct input_event's type,
// code and value).
struct InputEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
};

// Keyboards made up inside a umockdev test bed: udev sees them (sysfs,
// properties, hot-plug events), their /dev/input/event* nodes answer the
// evdev ioctls as a keyboard does, and the test writes the events they send.
// Needs the test to run with libumockdev-preload.so preloaded; without it,
// isRunning() is false. Only one may live at a time.
class FakeKeyboards {
public:
    FakeKeyboards();
    ~FakeKeyboards();
    FakeKeyboards(const FakeKeyboards&) = delete;
    FakeKeyboards& operator=(const FakeKeyboards&) = delete;

    bool isRunning() const;

    // Adds keyboard `number` (/dev/input/event<number>); with `announce`, udev
    // also tells its listeners, as when one is plugged in.
    void plugIn(int number, bool announce = true);
    // Removes it, as when it is unplugged: udev tells, the node goes away.
    void unplug(int number);
    // Writes events to the keyboard's node, as the kernel would.
    void send(int number, const std::vector<InputEvent>& events);
    // Sends a recording in evemu's text format ("E: <time> <type> <code> <value>",
    // hexadecimal type and code); other lines are skipped.
    void play(int number, const QByteArray& recording);
    // The keys the next state query of any keyboard answers as held (what
    // the driver knows after events were dropped).
    void setHeldKeys(std::set<std::uint16_t> codes);

    struct Testbed;

private:
    std::unique_ptr<Testbed> m_testbed;
};

} // namespace tandemo::testing
