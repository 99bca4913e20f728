#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef unsigned long Atom;

namespace tandemo::testing {

// The top-level windows of a private desktop, found by title through an X
// connection of their own (those the window manager lists, when one runs),
// and closed the way a title bar's close button does.
class DesktopWindows {
public:
    using Window = XID;

    explicit DesktopWindows(const QString& display);
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // The mapped window titled `title`, if there is one.
    std::optional<Window> shown(const QByteArray& title);
    // The title of `window` now (empty once it is gone).
    QByteArray titleOf(Window window);
    // Where `window` is on the screen, and its process.
    std::optional<QRect> frameOf(Window window);
    std::optional<qint64> processOf(Window window);
    // Asks the window to close (WM_DELETE_WINDOW).
    void requestClose(Window window);
    // The process of the window the window manager made active, when it says.
    std::optional<qint64> activeProcess();
    // The title of the first mapped window of process `pid` that the window
    // manager lists; nothing while there is none.
    std::optional<QByteArray> titleOfProcess(qint64 pid);
    // Whether process `pid` has a popup on screen, a window the window
    // manager leaves alone such as a menu (tooltips do not count).
    bool popupShown(qint64 pid);
    // A coarse picture of what `window` shows on screen: the brightness
    // (0–255) of a grid of points across its part within the screen, row by
    // row, enough to tell one screenful from another. Empty when the window
    // cannot be read.
    std::vector<std::uint8_t> glance(Window window);
    static constexpr int glanceColumns = 64;
    static constexpr int glanceRows = 40;

private:
    // The first number of property `name` of `window`, and its first `most`.
    std::optional<unsigned long> number(Window window, const char* name, Atom type);
    std::vector<unsigned long> numbers(Window window, const char* name, Atom type, long most);
    std::optional<Window> find(Window window, const QByteArray& title);
    bool isTooltip(Window window);

    Display* m_x;
};

} // namespace tandemo::testing
