// AT-SPI and GIO come first: their headers use "signals" as a name, which Qt
// defines as a macro.
#include <atspi/atspi.h>

#include "FocusedText.h"

namespace tandemo::testing {

namespace {

std::optional<QString> textBelow(AtspiAccessible* node, int depth) {
    if (depth > 30) return std::nullopt;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states) g_object_unref(states);
    if (focused) {
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            GError* error = nullptr;
            gchar* content = atspi_text_get_text(text, 0, -1, &error);
            g_object_unref(text);
            if (error) g_error_free(error);
            std::optional<QString> found;
            if (content) found = QString::fromUtf8(content);
            g_free(content);
            if (found) return found;
        }
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        std::optional<QString> found = textBelow(child, depth + 1);
        g_object_unref(child);
        if (found) return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> focusedTextOf(qint64 pid) {
    atspi_init();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    atspi_accessible_clear_cache(desktop);
    std::optional<QString> found;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) continue;
        if (atspi_accessible_get_process_id(application, nullptr) == guint(pid)) found = textBelow(application, 0);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

} // namespace tandemo::testing
