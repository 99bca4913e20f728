#include "AtspiObjects.h"

#include "AtspiAccessibility.h"
#include "ToolkitOfProcess.h"

#include "platform/linux/x11/WindowList.h"
#include "platform/linux/x11/X11Connection.h"

#include <QCoreApplication>
#include <QSet>

namespace tandemo::atspi {

namespace {

using namespace objects;

// How many elements one focus search may visit: enough for any dialog or
// form, bounded for pages with huge trees.
constexpr int searchBudget = 5000;

// The focused element below `window` in one call, where the application
// searches its own tree (GTK, Firefox, Chromium do); nothing when it cannot.
std::optional<Object> focusedThroughCollection(AtspiAccessible* window) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
    if (!collection) return std::nullopt;
    AtspiStateSet* focused = atspi_state_set_new(nullptr);
    atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(focused, ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GError* error = nullptr;
    // Every match (there are few): a focused view may hold the focused field,
    // and in document order the innermost comes last.
    GArray* matches =
        atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &error);
    g_object_unref(rule);
    g_object_unref(focused);
    g_object_unref(collection);
    if (!succeeded(error) || !matches) return std::nullopt;
    Object found;
    if (matches->len > 0) found.reset(g_array_index(matches, AtspiAccessible*, matches->len - 1));
    for (guint i = 0; i + 1 < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
    return found;
}

// The innermost element with the focused state (a focused view may hold a
// focused field), depth first, not entering parts that are not on screen nor
// containers that manage their (possibly countless) descendants themselves.
Object findFocused(AtspiAccessible* node, int& budget) {
    if (--budget < 0) return nullptr;
    States states = statesOf(node);
    const bool focused = has(states, ATSPI_STATE_FOCUSED);
    const bool enterable = has(states, ATSPI_STATE_SHOWING) && !has(states, ATSPI_STATE_DEFUNCT) &&
                           !has(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (enterable)
        for (Object& child : childrenOf(node))
            if (Object found = findFocused(child.get(), budget)) return found;
    return focused ? Object(ATSPI_ACCESSIBLE(g_object_ref(node))) : nullptr;
}

// The focused element among an application's windows, active ones first (only
// those when `activeWindowsOnly`); `hasActiveWindow` tells whether any of its
// windows is active.
Object focusedInApplication(AtspiAccessible* application, bool activeWindowsOnly, bool& hasActiveWindow) {
    std::vector<Object> windows = childrenOf(application);
    int budget = searchBudget;
    hasActiveWindow = false;
    for (bool active : {true, false}) {
        if (!active && activeWindowsOnly) break;
        for (Object& window : windows) {
            if (has(statesOf(window.get()), ATSPI_STATE_ACTIVE) != active) continue;
            hasActiveWindow = hasActiveWindow || active;
            std::optional<Object> collected = focusedThroughCollection(window.get());
            Object found = collected ? std::move(*collected) : findFocused(window.get(), budget);
            if (found) return found;
        }
    }
    return nullptr;
}

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(Object object) : m_object(std::move(object)) {}

    std::optional<QString> role() const override {
        GError* error = nullptr;
        AtspiRole role = atspi_accessible_get_role(m_object.get(), &error);
        if (!succeeded(error)) return std::nullopt;
        gchar* ownName = atspi_accessible_get_role_name(m_object.get(), &error);
        QString name = succeeded(error) && ownName ? QString::fromUtf8(ownName) : QString();
        g_free(ownName);
        States states = statesOf(m_object.get());
        return roleName(role, has(states, ATSPI_STATE_SINGLE_LINE), has(states, ATSPI_STATE_MULTI_LINE), name);
    }

    // The element takes typed text at a caret where it offers text editing.
    std::optional<bool> isSelectionSettable() const override {
        if (has(statesOf(m_object.get()), ATSPI_STATE_DEFUNCT)) return std::nullopt;
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(m_object.get());
        if (editable) g_object_unref(editable);
        return editable != nullptr;
    }

    std::optional<bool> isEditable() const override {
        States states = statesOf(m_object.get());
        if (!states || has(states, ATSPI_STATE_DEFUNCT)) return std::nullopt;
        return has(states, ATSPI_STATE_EDITABLE);
    }

private:
    Object m_object;
};

} // namespace

std::optional<std::vector<objects::Application>> objects::otherApplications() {
    ensureInitialised();
    Object desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    atspi_accessible_clear_cache(desktop.get());
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (!succeeded(error)) return std::nullopt;
    std::vector<Application> applications;
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (int i = 0; i < count; ++i) {
        Object application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (!succeeded(error) || !application) continue;
        const qint64 pid = atspi_accessible_get_process_id(application.get(), &error);
        if (!succeeded(error) || pid == ownPid) continue;
        applications.push_back({std::move(application), pid});
    }
    return applications;
}

QString roleName(int atspiRole, bool singleLine, bool multiLine, const QString& ownName) {
    switch (atspiRole) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return multiLine && !singleLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT: return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_COMBO_BOX: return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_DOCUMENT_WEB: return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON: return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_LABEL: return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_DIALOG: return QStringLiteral("AXWindow");
    case ATSPI_ROLE_MENU_ITEM: return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_LIST: return QStringLiteral("AXList");
    default: return ownName;
    }
}

AtspiAccessibility::AtspiAccessibility(std::function<QString(qint64 pid)> applicationIdOfProcess,
                                       std::function<bool()> trustProbe, WindowTitles windowTitles,
                                       std::function<void()> trustRequest)
    : m_applicationIdOfProcess(std::move(applicationIdOfProcess)), m_trustProbe(std::move(trustProbe)),
      m_windowTitles(std::move(windowTitles)), m_trustRequest(std::move(trustRequest)), m_trusted(m_trustProbe()) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::x11TrustProbe() {
    auto connection = x11::Connection::open();
    return connection && connection->hasRawKeyEvents() && connection->hasKeySynthesis();
}

bool AtspiAccessibility::probeTrust() const { return m_trustProbe(); }

void AtspiAccessibility::observeTrustAnnouncements(std::function<void()> observer) {
    m_trustObservers.push_back(std::move(observer));
}

Focus AtspiAccessibility::focusedElement(std::optional<qint64> pid) const {
    if (pid && *pid == QCoreApplication::applicationPid()) return Focus::unknown();
    std::optional<std::vector<Application>> applications = otherApplications();
    if (!applications) return Focus::unknown();
    bool anyActiveWindow = false;
    for (Application& application : *applications) {
        if (pid && application.pid != *pid) continue;
        bool hasActiveWindow = false;
        if (Object found = focusedInApplication(application.object.get(), !pid.has_value(), hasActiveWindow))
            return Focus::on(std::make_unique<AtspiElement>(std::move(found)));
        anyActiveWindow = anyActiveWindow || hasActiveWindow;
        if (pid) break;
    }
    // An application not on the bus, or one that shows no focused element,
    // keeps its focus to itself; so does the application of an active window
    // without one. Only where no window is active does nothing have the focus.
    if (pid || anyActiveWindow) return Focus::unknown();
    return Focus::none();
}

bool AtspiAccessibility::setApplicationAttribute(qint64 pid, const QString& attribute, bool value) {
    if (attribute != QLatin1String("AXManualAccessibility") || !value) return false;
    const bool switchedOn = switchOnApplicationTrees();
    // Chromium (and Electron) builds its tree only once something asks one of
    // its elements for its attributes, as screen readers do.
    std::optional<std::vector<Application>> applications = otherApplications();
    if (!applications) return switchedOn;
    for (Application& application : *applications) {
        if (application.pid != pid) continue;
        GError* error = nullptr;
        GHashTable* attributes = atspi_accessible_get_attributes(application.object.get(), &error);
        if (attributes) g_hash_table_unref(attributes);
        g_clear_error(&error);
        // LibreOffice makes the elements of its document only when asked for
        // them, and marks the focused one a moment later.
        bool hasActiveWindow = false;
        focusedInApplication(application.object.get(), true, hasActiveWindow);
    }
    return switchedOn;
}

bool AtspiAccessibility::switchOnApplicationTrees() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!succeeded(error) || !bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    return succeeded(error) && reply;
}

std::vector<ApplicationTree> AtspiAccessibility::applicationTrees(const std::vector<qint64>& pids) const {
    QSet<qint64> onTheBus;
    const std::optional<std::vector<Application>> applications = otherApplications();
    if (applications)
        for (const Application& application : *applications) onTheBus.insert(application.pid);
    std::vector<ApplicationTree> trees;
    trees.reserve(pids.size());
    for (qint64 pid : pids) trees.push_back({treePublishingOfProcess(pid), onTheBus.contains(pid)});
    return trees;
}

QStringList AtspiAccessibility::windowTitles(const QString& applicationId) const {
    if (m_windowTitles) return m_windowTitles(applicationId);
    QStringList titles;
    auto windows = x11::WindowList::open();
    if (!windows || applicationId.isEmpty()) return titles;
    for (const x11::ClientWindow& window : windows->clientWindows())
        if (window.pid > 0 && window.title && m_applicationIdOfProcess(window.pid) == applicationId)
            titles << *window.title;
    return titles;
}

} // namespace tandemo::atspi
