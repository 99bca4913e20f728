#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

#include <memory>

namespace tandemo::wayland {

class Connection;

// The seat's clipboard through the compositor's clipboard-control protocol
// (wlr-data-control: wlroots compositors and KWin), which sets and reads the
// clipboard without the keyboard focus that an ordinary Wayland client needs.
//
// What is written is built as clipboard::ClipboardContent says. It reaches the
// clipboard as a whole when the next changeCount() or snapshot() asks, or
// once control returns to the event loop, never half-written: a clipboard
// manager never sees dictated text without its markers. This application then
// serves the content to every application that pastes. An empty content
// empties the clipboard.
//
// The change count goes up with every new clipboard content the compositor
// announces, this application's included. snapshot() answers this
// application's own content from memory, and another application's by
// reading each of its types (at most two seconds for all; types not read by
// then are skipped).
class DataControlPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Nothing when the compositor offers no clipboard control or no seat.
    static std::unique_ptr<DataControlPasteboard> create(std::shared_ptr<Connection> connection);
    ~DataControlPasteboard() override;

    void clear() override;
    void setText(const QString& text) override;
    void setData(const QString& type, const QByteArray& data) override;
    qint64 changeCount() const override;
    std::vector<PasteboardItem> snapshot() const override;
    void write(const std::vector<PasteboardItem>& items) override;
    // Each request for the data this application serves counts.
    std::optional<qint64> timesRead() const override;

private:
    struct Device;
    explicit DataControlPasteboard(std::unique_ptr<Device> device);
    void changed();

    std::unique_ptr<Device> m_device;
};

} // namespace tandemo::wayland
