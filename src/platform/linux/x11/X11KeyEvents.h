#pragma once

#include "platform/KeyEvents.h"
#include "platform/linux/keys/KeyTranslation.h"
#include "platform/linux/keys/MonitorSet.h"
#include "platform/linux/keys/OwnWindowKeys.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

struct _XDisplay;

class QSocketNotifier;

namespace tandemo::x11 {

class Connection;

// Whether the X server's keyboard focus is now in one of `windows` or in a
// window inside one of them: where the next key typed goes.
bool inputFocusIsIn(_XDisplay* display, const std::vector<unsigned long>& windows);

// Key events over X11, observed only: nothing is grabbed, consumed or delayed.
//
// Global monitors read XInput 2.1 raw key events of every master keyboard on a
// connection of their own, opened with the first global monitor and kept while
// the object lives, watched by the Qt event loop, so handlers run on the main
// thread. Raw events arrive for every window; those that come while one
// of this application's windows has the keyboard focus are left to the local
// monitors, so no event reaches both kinds.
//
// Local monitors see the key events Qt delivers to this application's windows
// (keys::OwnWindowKeys).
//
// Keys are translated by keys::KeyTranslator, from the keysym of the key's first
// level (Right Alt stays Right Alt whatever modifiers are held).
class X11KeyEvents final : public QObject, public KeyEvents {
    Q_OBJECT
public:
    // `ownWindowHasFocus` answers whether a window of this application has the
    // keyboard focus now. The default asks the X server: Qt learns of a focus
    // change later than the server, and a key typed in that gap would reach
    // neither kind of monitor.
    explicit X11KeyEvents(std::function<bool()> ownWindowHasFocus = {}, QObject* parent = nullptr);
    ~X11KeyEvents() override;

    // Nothing without an X server offering XInput 2.1.
    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override;
    void removeMonitor(MonitorToken token) override;

private:
    bool startRawEvents();
    bool inputFocusIsInOwnWindow() const;
    void readRawEvents();

    std::function<bool()> m_ownWindowHasFocus;
    keys::MonitorSet m_globalMonitors;
    keys::MonitorSet m_localMonitors;
    MonitorToken m_nextToken = 1;

    std::shared_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xinputOpcode = 0;
    int m_readingDepth = 0;
    keys::KeyTranslator m_globalKeys;
    keys::OwnWindowKeys m_ownWindowKeys{[this](const KeyEvent& event) { m_localMonitors.deliver(event); }};
};

} // namespace tandemo::x11
