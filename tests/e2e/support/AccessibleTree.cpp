// AT-SPI and GIO come first: their GLib headers use "signals" as a name,
// which Qt defines as a macro.
#include <atspi/atspi.h>
#include <gio/gio.h>

#include "AccessibleTree.h"
#include "ProcessTree.h"
#include "fakes/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace tandemo::testing {

namespace {

// The event that ShownPopupMenus registers and deregisters: a change of the showing state, whether
// it was gained or lost, which heard tells apart by detail1.
constexpr const char* shownEvent = "object:state-changed:showing";

// Whether `process` is `pid` or one of the processes it started.
bool startedBy(qint64 process, qint64 pid) {
    // The process itself is checked first, so the common case needs no walk of the process tree;
    // otherwise `process` is looked up among every descendant of `pid`.
    if (process == pid) return true;
    const std::vector<pid_t> started = descendantsOf(pid_t(pid));
    return std::ranges::find(started, pid_t(process)) != started.end();
}

// Connects at most once per test process: the function-local static runs its initializer on the
// first call only, so later calls cost nothing.
void ensureConnected() {
    static const bool connected = [] {
        atspi_init();
        // An application busy loading a page answers late, but it answers.
        atspi_set_timeout(5000, 15000);
        return true;
    }();
    (void)connected;
}

// Turns a GError out-parameter into a success flag and frees the error, so no caller leaks it; a
// null error means success.
bool succeeded(GError* error) {
    if (!error) return true;
    g_error_free(error);
    return false;
}

// Takes ownership of a string that AT-SPI allocated: it is copied into a QString, then freed.
QString takeText(gchar* text) {
    QString taken = QString::fromUtf8(text);
    g_free(text);
    return taken;
}

// The switch covers every enumerator, so the INVALID fallback is reached only by a value outside
// the enum.
AtspiStateType atspiState(AccessibleElement::State state) {
    switch (state) {
    case AccessibleElement::State::showing: return ATSPI_STATE_SHOWING;
    case AccessibleElement::State::active: return ATSPI_STATE_ACTIVE;
    case AccessibleElement::State::enabled: return ATSPI_STATE_ENABLED;
    case AccessibleElement::State::checked: return ATSPI_STATE_CHECKED;
    case AccessibleElement::State::focused: return ATSPI_STATE_FOCUSED;
    case AccessibleElement::State::editable: return ATSPI_STATE_EDITABLE;
    }
    return ATSPI_STATE_INVALID;
}

// Searches depth-first with children before the element itself, so the deepest match wins: if a
// window and its focused field both match, the field is returned. A subtree that is not showing is
// skipped whole.
std::optional<AccessibleElement> findOnScreenBelow(const AccessibleElement& element,
                                                   const std::function<bool(const AccessibleElement&)>& matches,
                                                   int& budget) {
    // Every visited element costs one, hidden ones too, and the count is shared through the
    // reference. With a budget of 1, the first element takes it to 0 and is searched; its first
    // child takes it to -1, and every later branch returns nothing.
    if (--budget < 0 || !element.has(AccessibleElement::State::showing)) return std::nullopt;
    for (const AccessibleElement& child : element.children())
        if (auto found = findOnScreenBelow(child, matches, budget)) return found;
    if (matches(element)) return element;
    return std::nullopt;
}

} // namespace

// Copies go through this constructor as well, so each copy holds one reference of its own and the
// caller still releases its own.
AccessibleElement::AccessibleElement(AtspiAccessible* object) : m_object(ATSPI_ACCESSIBLE(g_object_ref(object))) {}

AccessibleElement::~AccessibleElement() {
    // Null only after a move has taken the pointer away.
    if (m_object) g_object_unref(m_object);
}

AccessibleElement::AccessibleElement(const AccessibleElement& other) : AccessibleElement(other.m_object) {}

// Leaves `other` null, so its destructor releases nothing.
AccessibleElement::AccessibleElement(AccessibleElement&& other) noexcept
    : m_object(std::exchange(other.m_object, nullptr)) {}

// Copy-and-swap: `other` is a copy or a move, and after the swap it holds the old reference and
// releases it on leaving scope; self-assignment stays correct.
AccessibleElement& AccessibleElement::operator=(AccessibleElement other) {
    std::swap(m_object, other.m_object);
    return *this;
}

QString AccessibleElement::name() const {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(m_object, &error);
    return succeeded(error) ? takeText(name) : QString();
}

qint64 AccessibleElement::processId() const {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(m_object, &error);
    // -1 marks an unreadable id; no real process id is negative, so comparisons with a real pid
    // fail for it.
    return succeeded(error) ? qint64(pid) : -1;
}

QString AccessibleElement::role() const {
    GError* error = nullptr;
    gchar* role = atspi_accessible_get_role_name(m_object, &error);
    return succeeded(error) ? takeText(role) : QString();
}

// An element without the Component interface, a failed call or an empty rectangle all give
// nothing. Unlike frame(), the answer may come from AT-SPI's cache.
std::optional<QRect> AccessibleElement::extents() const {
    AtspiComponent* component = atspi_accessible_get_component_iface(m_object);
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (!succeeded(error) || !rect) return std::nullopt;
    const QRect extents(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    if (extents.isEmpty()) return std::nullopt;
    return extents;
}

std::optional<QString> AccessibleElement::text() const {
    AtspiText* text = atspi_accessible_get_text_iface(m_object);
    if (!text) return std::nullopt;
    GError* error = nullptr;
    // Offsets 0 to -1 ask for the whole text; an empty field gives an empty string, while nothing
    // means no Text interface or an error.
    gchar* content = atspi_text_get_text(text, 0, -1, &error);
    g_object_unref(text);
    if (!succeeded(error)) return std::nullopt;
    return takeText(content);
}

bool AccessibleElement::has(State state) const {
    // States change under a reader's feet (menus close, focus moves): ask the application.
    atspi_accessible_clear_cache(m_object);
    AtspiStateSet* states = atspi_accessible_get_state_set(m_object);
    if (!states) return false;
    const bool contained = atspi_state_set_contains(states, atspiState(state));
    g_object_unref(states);
    return contained;
}

// Like extents(), but the cache is cleared first, so a moved or resized element reports where it
// is now.
std::optional<QRect> AccessibleElement::frame() const {
    atspi_accessible_clear_cache(m_object);
    AtspiComponent* component = atspi_accessible_get_component_iface(m_object);
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (!succeeded(error) || !rect) return std::nullopt;
    const QRect extents(rect->x, rect->y, rect->width, rect->height);
    g_boxed_free(ATSPI_TYPE_RECT, rect);
    if (extents.isEmpty()) return std::nullopt;
    return extents;
}

// A failure reading the count gives an empty list; a failure on one child skips only that child.
std::vector<AccessibleElement> AccessibleElement::children() const {
    atspi_accessible_clear_cache(m_object);
    std::vector<AccessibleElement> children;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(m_object, &error);
    if (!succeeded(error)) return children;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(m_object, i, &error);
        if (succeeded(error) && child) {
            // The new element takes its own reference, so the one returned by the bus is released
            // right after.
            children.emplace_back(child);
            g_object_unref(child);
        }
    }
    return children;
}

// Each call reads every child and its name over the bus; only an exact name matches.
std::optional<AccessibleElement> AccessibleElement::child(const QString& name) const {
    for (AccessibleElement& child : children())
        if (child.name() == name) return std::move(child);
    return std::nullopt;
}

namespace {

std::vector<AccessibleElement> applications() {
    ensureConnected();
    // The children of desktop 0 are the applications registered on the bus.
    AtspiAccessible* desktopObject = atspi_get_desktop(0);
    if (!desktopObject) return {};
    const AccessibleElement desktop(desktopObject);
    // `desktop` holds its own reference now, so the one from atspi_get_desktop is released.
    g_object_unref(desktopObject);
    return desktop.children();
}

} // namespace

std::vector<AccessibleElement> windowsOf(qint64 pid) {
    std::vector<AccessibleElement> windows;
    for (const AccessibleElement& application : applications()) {
        if (!startedBy(application.processId(), pid)) continue;
        for (AccessibleElement& window : application.children()) windows.push_back(std::move(window));
    }
    return windows;
}

// Unlike windowsOf, only the exact pid counts, not the processes it started.
bool isOnAccessibilityBus(qint64 pid) {
    return std::ranges::any_of(applications(),
                               [&](const AccessibleElement& application) { return application.processId() == pid; });
}

std::optional<AccessibleElement> findOnScreen(qint64 pid,
                                              const std::function<bool(const AccessibleElement&)>& matches) {
    int budget = 2000; // elements to visit: any page of ours, bounded should one grow huge
    // One budget is shared across all windows, so a huge first window leaves less for the later
    // ones.
    for (const AccessibleElement& window : windowsOf(pid))
        if (auto found = findOnScreenBelow(window, matches, budget)) return found;
    return std::nullopt;
}

bool waitUntilOnScreen(qint64 pid, const std::function<bool(const AccessibleElement&)>& matches,
                       QDeadlineTimer deadline) {
    // Each pass rereads the tree from scratch, until a match is found or the deadline passes.
    return processEventsUntil([&] { return findOnScreen(pid, matches).has_value(); }, deadline);
}

std::function<bool(const AccessibleElement&)> withRoleAndName(const QString& role, const QString& name) {
    // Captures copies, so the matcher outlives its arguments.
    return [role, name](const AccessibleElement& element) { return element.name() == name && element.role() == role; };
}

bool isFocusedTextField(const AccessibleElement& element) {
    return element.has(AccessibleElement::State::focused) && element.has(AccessibleElement::State::editable);
}

// Sets the property through the D-Bus Properties interface, waiting at most 5 seconds; true only
// when a reply came without error.
bool switchAccessibilityOn() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!succeeded(error) || !bus) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    return succeeded(error) && reply;
}

ShownPopupMenus::ShownPopupMenus() {
    ensureConnected();
    // `this` is the user data through which heard reaches m_shown, so the object must stay where
    // it is while registered.
    m_listener = atspi_event_listener_new(&ShownPopupMenus::heard, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(m_listener, shownEvent, &error))
        ADD_FAILURE() << "cannot listen to the accessibility bus: " << (error ? error->message : "");
    if (error) g_error_free(error);
}

ShownPopupMenus::~ShownPopupMenus() {
    // Deregistered before release, so no later event reaches a destroyed object.
    atspi_event_listener_deregister(m_listener, shownEvent, nullptr);
    g_object_unref(m_listener);
}

void ShownPopupMenus::heard(AtspiEvent* event, void* self) {
    // Everything that comes on screen is announced; which of it is a menu is
    // asked later, outside the bus's dispatch.
    if (event->detail1 == 1 && event->source) static_cast<ShownPopupMenus*>(self)->m_shown.emplace_back(event->source);
    // The listener owns the event it is handed and must free it.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Running the event loop is what delivers events to heard. The queue is drained in arrival order,
// and every element that is not a popup menu of `pid` or its descendants is dropped for good;
// nothing comes back if the deadline passes first.
std::optional<AccessibleElement> ShownPopupMenus::next(qint64 pid, QDeadlineTimer deadline) {
    std::optional<AccessibleElement> menu;
    processEventsUntil(
        [&] {
            while (!menu && !m_shown.empty()) {
                AccessibleElement shown = std::move(m_shown.front());
                m_shown.pop_front();
                if (shown.role() == u"popup menu" && startedBy(shown.processId(), pid)) menu = std::move(shown);
            }
            return menu.has_value();
        },
        deadline);
    return menu;
}

} // namespace tandemo::testing
