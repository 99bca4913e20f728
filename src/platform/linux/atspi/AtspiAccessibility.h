#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/x11/ProcessApplicationId.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tandemo::atspi {

// The role name the application's text-insertion logic understands for an
// AT-SPI role (an AtspiRole value) and the element's line states:
//   text, entry, password text → "AXTextArea" when multi-line, else
//     "AXTextField" (Qt marks only multi-line text)
//   terminal, document text   → "AXTextArea" (both take typed text at a caret)
//   combo box → "AXComboBox", web document → "AXWebArea", push or toggle
//   button → "AXButton", check box → "AXCheckBox", radio button →
//   "AXRadioButton", label → "AXStaticText", window, frame, dialog → "AXWindow",
//   menu item → "AXMenuItem", list → "AXList"
//   anything else → `ownName`, AT-SPI's own name for the role ("panel", …)
QString roleName(int atspiRole, bool singleLine, bool multiLine, const QString& ownName);

// Accessibility on a Linux desktop.
//
// What the platform's notions mean here:
// - Trusted: keys can be observed and the paste chord and clipboard reach
//   other applications, as `trustProbe` finds it. On X11 (the default probe)
//   that is the X server offering XInput 2.1 and XTEST, which X11 grants to
//   every client; a Wayland session answers for its chosen backends. There is
//   no request to show (requestTrust() does nothing), no stored decision to
//   reset (resetTrustRecord() answers nothing) and no announcement of a change
//   (observers are kept but never called). probeTrust() asks the probe again.
//   Restarting the application to pick up a new grant is never needed here;
//   the restart itself only starts the own executable again once this process
//   has ended, and needs nothing from this backend.
// - Focused element: read over the AT-SPI accessibility bus. The element with
//   the focused state in the application's active window (or in any of its
//   windows when none is active); for the whole desktop, in the active window
//   of any application. Nobody tells (unknown) where the bus does not answer,
//   the application is not on it, or it shows no focused element (Chromium
//   publishes only its window until asked for more), and for this process
//   itself, which is never searched (it would have to answer its own calls).
//   For the whole desktop, no element has the focus (none) only where no
//   application on the bus has an active window.
// - Switching on application trees: the desktop's accessibility switch,
//   org.a11y.Status IsEnabled on the session bus (ScreenReaderEnabled is left
//   alone: GNOME starts its screen reader on it). GTK 3 publishes its tree
//   regardless; GTK 4 and Firefox follow the switch while they run; Qt,
//   Chromium and Electron read it only when they start (see
//   ToolkitOfProcess.h). Where GSettings are stored (dconf), the bus launcher
//   keeps it as the toolkit-accessibility setting: later sessions start with
//   it on.
// - "AXManualAccessibility" on an application: switches application trees on,
//   asks the application's element for its attributes (which is what makes
//   Chromium and Electron build their tree) and looks for its focus once
//   (LibreOffice makes its document's elements only when asked). Other
//   attributes are not supported (false).
// - Application trees: published when the process is on the accessibility
//   bus; how its toolkit decides, told by the libraries it has loaded.
// - Window titles: from `windowTitles`, the session's own window list (a
//   Wayland compositor's), when there is one; else the EWMH client windows
//   whose process has the application id, in the window manager's order (none
//   without an X11 window manager).
class AtspiAccessibility final : public Accessibility {
public:
    using WindowTitles = std::function<QStringList(const QString& applicationId)>;

    // `applicationIdOfProcess` gives the application id of a process, or empty;
    // `trustProbe` whether keys and insertion reach other applications now;
    // `windowTitles` the titles of an application's windows (the EWMH window
    // list when nothing); `trustRequest` asks the desktop for what insertion
    // needs, where it asks the user for it (nothing: requestTrust() does nothing).
    explicit AtspiAccessibility(std::function<QString(qint64 pid)> applicationIdOfProcess = x11::applicationIdOfProcess,
                                std::function<bool()> trustProbe = x11TrustProbe, WindowTitles windowTitles = {},
                                std::function<void()> trustRequest = {});

    // Whether the X server offers XInput 2.1 and XTEST.
    static bool x11TrustProbe();
    ~AtspiAccessibility() override;

    bool isProcessTrusted() const override { return m_trusted; }
    bool probeTrust() const override;
    void requestTrust() override {
        if (m_trustRequest) m_trustRequest();
    }
    std::optional<int> resetTrustRecord(const QString&) override { return std::nullopt; }
    void observeTrustAnnouncements(std::function<void()> observer) override;

    Focus focusedElement(std::optional<qint64> pid) const override;
    bool setApplicationAttribute(qint64 pid, const QString& attribute, bool value) override;
    bool switchOnApplicationTrees() override;
    std::vector<ApplicationTree> applicationTrees(const std::vector<qint64>& pids) const override;
    QStringList windowTitles(const QString& applicationId) const override;

private:
    std::function<QString(qint64)> m_applicationIdOfProcess;
    std::function<bool()> m_trustProbe;
    WindowTitles m_windowTitles;
    std::function<void()> m_trustRequest;
    bool m_trusted = false;
    std::vector<std::function<void()>> m_trustObservers;
};

} // namespace tandemo::atspi
