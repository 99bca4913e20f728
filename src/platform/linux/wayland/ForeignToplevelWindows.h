#pragma once

#include "WindowList.h"

#include <QObject>

#include <map>
#include <memory>
#include <vector>

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_manager_v1_listener;

namespace tandemo::wayland {

class Connection;

// The toplevel windows of every application, as a compositor that offers
// zwlr_foreign_toplevel_manager_v1 lists them (wlroots compositors such as
// sway, Hyprland), on the connection's event loop. A window counts once the
// compositor has told all of it (its done event), with what it said last.
class ForeignToplevelWindows final : public QObject, public WindowList {
    Q_OBJECT
public:
    // Nothing when the compositor offers no foreign-toplevel list.
    static std::unique_ptr<ForeignToplevelWindows> create(std::shared_ptr<Connection> connection);
    ~ForeignToplevelWindows() override;

    std::vector<Window> windows() const override;

private:
    struct Toplevel;
    ForeignToplevelWindows(std::shared_ptr<Connection> connection, zwlr_foreign_toplevel_manager_v1* manager);
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener;
    static void added(void* self, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* self, zwlr_foreign_toplevel_manager_v1*);

    std::shared_ptr<Connection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager;
    // In the order the compositor announced them.
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
};

} // namespace tandemo::wayland
