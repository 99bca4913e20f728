#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandemo {

// A user-interface element of another application, seen through the desktop's
// accessibility interface. Every read answers nothing when the call fails.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The element's role in the application's accessibility model:
    // "AXTextField", "AXTextArea", "AXComboBox", "AXSearchField", "AXWebArea",
    // "AXButton" … Backends translate their own roles to these names; a role
    // with no counterpart keeps the backend's own name.
    virtual std::optional<QString> role() const = 0;
    // Whether the position of the text cursor (the selected text range) can be
    // set, that is whether the element takes typed text at a caret.
    virtual std::optional<bool> isSelectionSettable() const = 0;
    // Whether the element declares itself editable.
    virtual std::optional<bool> isEditable() const = 0;
};

// What the accessibility interface tells of the keyboard focus.
struct Focus {
    enum class Kind {
        element, // `element` has the focus
        none,    // no element has it: no window is active
        unknown, // nothing tells: the application publishes no focus (no
                 // accessibility tree, or one without a focused element), or
                 // the call failed
    };
    Kind kind = Kind::unknown;
    // The element with the focus; set for Kind::element only.
    std::unique_ptr<AccessibleElement> element;

    static Focus on(std::unique_ptr<AccessibleElement> element) { return {Kind::element, std::move(element)}; }
    static Focus none() { return {Kind::none, nullptr}; }
    static Focus unknown() { return {Kind::unknown, nullptr}; }
};

// How an application's toolkit decides to publish its accessibility tree
// (its windows and fields) for this application to read.
enum class TreePublishing {
    unknown,        // a toolkit the platform does not recognise
    always,         // publishes it, whatever the desktop asks
    followsSwitch,  // once the desktop's accessibility is switched on, also while it runs
    decidesAtStart, // only if the desktop's accessibility was on when it started
    ownSetting,     // only with a setting of its own, never because of the desktop's
};

// Whether a running application publishes its accessibility tree now, and how
// its toolkit decides it.
struct ApplicationTree {
    TreePublishing publishing = TreePublishing::unknown;
    bool published = false;

    bool operator==(const ApplicationTree&) const = default;
};

// Accessibility trust and the focused element of other applications.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The platform's own answer whether this process may use accessibility
    // (watch other applications' keys, read their focus, synthesise keys).
    virtual bool isProcessTrusted() const = 0;
    // Whether a real accessibility call succeeds now (reading the role of an
    // always-running system application). It reflects a grant made while the
    // application runs, which isProcessTrusted() may not show yet. False when
    // there is no such application.
    virtual bool probeTrust() const = 0;
    // Shows the platform's own request to grant accessibility to this process,
    // where there is one. Returns at once.
    virtual void requestTrust() = 0;
    // Resets the platform's stored accessibility decision for `applicationId`
    // and answers the exit status of the tool that did it; nothing when the
    // platform keeps no such record or the tool could not start. Blocks while
    // the tool runs.
    virtual std::optional<int> resetTrustRecord(const QString& applicationId) = 0;
    // Calls `observer` on the main thread every time the platform announces
    // that accessibility trust may have changed. Observers are never removed.
    virtual void observeTrustAnnouncements(std::function<void()> observer) = 0;

    // The focused element of the application with process `pid`, or of the
    // whole desktop when `pid` is nothing; or that no element has the focus,
    // or that nothing tells which one has it.
    virtual Focus focusedElement(std::optional<qint64> pid) const = 0;
    // Sets a boolean attribute of the application element of process `pid`
    // (for example "AXManualAccessibility", which asks an application to build
    // its accessibility tree). Answers whether the call succeeded.
    virtual bool setApplicationAttribute(qint64 pid, const QString& attribute, bool value) = 0;
    // Asks every application to publish its accessibility tree from now on,
    // where the desktop has one switch for it (and toolkits that publish
    // only on request read it). Answers whether the call succeeded; true
    // where there is nothing to ask.
    virtual bool switchOnApplicationTrees() = 0;
    // How each of the processes `pids` publishes its accessibility tree, in
    // the same order.
    virtual std::vector<ApplicationTree> applicationTrees(const std::vector<qint64>& pids) const = 0;
    // The titles of the windows of the running application `applicationId`, in
    // the platform's order; windows whose title cannot be read are skipped.
    // Empty when the application is not running or the call fails.
    virtual QStringList windowTitles(const QString& applicationId) const = 0;
};

} // namespace tandemo
