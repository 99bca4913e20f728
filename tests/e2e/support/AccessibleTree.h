#pragma once

#include <QDeadlineTimer>
#include <QRect>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace tandemo::testing {

// Applications as a screen reader reads them over the accessibility bus
// (AT-SPI): elements with a role, a name and states. The process connects to
// the accessibility bus of the desktop it runs on when it first reads, and
// keeps that connection: one desktop per test process.
class AccessibleElement {
public:
    enum class State { showing, active, enabled, checked, focused, editable };

    explicit AccessibleElement(AtspiAccessible* object); // takes a reference of its own
    ~AccessibleElement();
    AccessibleElement(const AccessibleElement& other);
    AccessibleElement(AccessibleElement&& other) noexcept;
    AccessibleElement& operator=(AccessibleElement other);

    QString name() const;
    qint64 processId() const;
    // AT-SPI's name of the role: "popup menu", "menu item", "separator", "text"…
    QString role() const;
    // Where it is on the screen; nothing when it does not say.
    std::optional<QRect> extents() const;
    // The text it holds (a text field's content); nothing when it holds none.
    std::optional<QString> text() const;
    // Read afresh from the application every time.
    bool has(State state) const;
    std::vector<AccessibleElement> children() const;
    // The first child named `name`.
    std::optional<AccessibleElement> child(const QString& name) const;
    // Where the element is on screen, read afresh; nothing when it does not say.
    std::optional<QRect> frame() const;

private:
    AtspiAccessible* m_object;
};

// The windows of process `pid` and of the processes it started (the main
// window lives in one), shown or not; none while no such process is on the bus.
std::vector<AccessibleElement> windowsOf(qint64 pid);
// Whether process `pid` itself has joined the accessibility bus: only then
// does it announce what comes on screen.
bool isOnAccessibilityBus(qint64 pid);
// The first element on screen in the windows of process `pid` that
// `matches`, deepest first (a focused web view holds the focused field);
// nothing while there is none or the process is not on the bus.
std::optional<AccessibleElement> findOnScreen(qint64 pid, const std::function<bool(const AccessibleElement&)>& matches);
// Waits, running the event loop, until process `pid` shows an element that `matches`.
bool waitUntilOnScreen(qint64 pid, const std::function<bool(const AccessibleElement&)>& matches,
                       QDeadlineTimer deadline = QDeadlineTimer(30000));
// Matches elements with this role and name, e.g. ("push button", "Sign out").
std::function<bool(const AccessibleElement&)> withRoleAndName(const QString& role, const QString& name);
// Whether `element` is a text field with keyboard focus.
bool isFocusedTextField(const AccessibleElement& element);
// Switches the desktop's accessibility on (org.a11y.Status IsEnabled on the
// session bus), as an assistive tool does: applications that publish their
// tree only then (Firefox among them) do so when they start afterwards.
// False when the bus refused.
bool switchAccessibilityOn();

// Popup menus are no children of their application on the bus: a screen
// reader learns of one when the application announces that it came on screen.
// This hears those announcements. Applications ask which announcements
// someone listens to when they start, so create it before the application.
class ShownPopupMenus {
public:
    ShownPopupMenus();
    ~ShownPopupMenus();
    ShownPopupMenus(const ShownPopupMenus&) = delete;
    ShownPopupMenus& operator=(const ShownPopupMenus&) = delete;

    // The next popup menu of process `pid` (or of one it started) that came
    // on screen, waiting (and running the event loop, which delivers the
    // announcements) until `deadline`.
    std::optional<AccessibleElement> next(qint64 pid, QDeadlineTimer deadline);

private:
    static void heard(AtspiEvent* event, void* self);

    AtspiEventListener* m_listener = nullptr;
    std::deque<AccessibleElement> m_shown;
};

} // namespace tandemo::testing
