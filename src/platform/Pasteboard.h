#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <utility>
#include <vector>

namespace tandemo {

// One item of the clipboard: its data under every type it offers, in order.
struct PasteboardItem {
    std::vector<std::pair<QString, QByteArray>> representations;

    bool operator==(const PasteboardItem&) const = default;
};

// The system clipboard shared by every application.
class Pasteboard {
public:
    // The type of plain text as written by setText().
    static constexpr const char* plainTextType = "text/plain;charset=utf-8";

    virtual ~Pasteboard() = default;

    // Empties the clipboard; this application becomes its owner.
    virtual void clear() = 0;
    // Adds `text` as plain text to the content written since clear().
    virtual void setText(const QString& text) = 0;
    // Adds `data` under `type` (empty data counts) to the content written since clear().
    virtual void setData(const QString& type, const QByteArray& data) = 0;
    // A number that changes whenever anyone, this application or another,
    // changes the clipboard's content. Only compared for equality.
    virtual qint64 changeCount() const = 0;
    // Deep copies of every item and every type whose data is available now;
    // types that cannot provide data are skipped. Empty for an empty clipboard.
    // The copies stay valid after the clipboard changes.
    virtual std::vector<PasteboardItem> snapshot() const = 0;
    // Adds `items` as they were snapshotted to the content written since clear().
    virtual void write(const std::vector<PasteboardItem>& items) = 0;
    // Whether what this application writes reaches the application that has
    // the keyboard focus. False on desktops that let only the focused
    // application set the clipboard (a Wayland session without a
    // clipboard-manager protocol): pasting cannot work there.
    virtual bool reachesFocusedApplication() const { return true; }
    // How many times a paste has read content that this application put on
    // the clipboard (each request for its data counts, another application's
    // or one of this application's own fields'), its own snapshots aside; or
    // nothing where the clipboard cannot tell. Only compared.
    virtual std::optional<qint64> timesRead() const { return std::nullopt; }
};

} // namespace tandemo
