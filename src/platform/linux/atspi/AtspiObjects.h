#pragma once

// AT-SPI and GIO come first: their headers use "signals" as a name, which Qt
// defines as a macro.
#include <atspi/atspi.h>
#include <gio/gio.h>

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// Reading the accessibility bus: the objects of another application and the
// calls that may fail, as the AT-SPI backends share them.
namespace tandemo::atspi::objects {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;
using States = std::unique_ptr<AtspiStateSet, Unref>;

inline void ensureInitialised() {
    static const bool initialised = [] {
        atspi_init();
        // An application that hangs must not hang the caller for long.
        atspi_set_timeout(1000, 2000);
        return true;
    }();
    (void)initialised;
}

inline bool succeeded(GError* error) {
    if (!error) return true;
    g_error_free(error);
    return false;
}

inline States statesOf(AtspiAccessible* object) { return States(atspi_accessible_get_state_set(object)); }

inline bool has(const States& states, AtspiStateType state) {
    return states && atspi_state_set_contains(states.get(), state);
}

inline std::vector<Object> childrenOf(AtspiAccessible* object) {
    std::vector<Object> children;
    GError* error = nullptr;
    int count = atspi_accessible_get_child_count(object, &error);
    if (!succeeded(error)) return children;
    for (int i = 0; i < count; ++i) {
        Object child(atspi_accessible_get_child_at_index(object, i, &error));
        if (!succeeded(error)) continue;
        if (child) children.push_back(std::move(child));
    }
    return children;
}

// The applications on the bus, read afresh (cached states may lag behind the
// applications), with their process ids; this process is left out: it would
// have to answer its own calls. Nothing when the bus does not answer.
struct Application {
    Object object;
    qint64 pid = 0;
};
std::optional<std::vector<Application>> otherApplications();

} // namespace tandemo::atspi::objects
