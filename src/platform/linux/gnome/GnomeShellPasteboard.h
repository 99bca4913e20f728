#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/clipboard/ClipboardContent.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tandemo::gnome {

class ShellExtension;

// The clipboard through Tandemo's GNOME Shell extension: GNOME lets only the
// application with the keyboard focus set it, but the shell itself may, and
// serves what it holds to every application that pastes.
//
// What is written is built as clipboard::ClipboardContent says and reaches
// the clipboard as a whole when the next changeCount() or snapshot() asks, or
// once control returns to the event loop. The shell holds one type (GNOME
// Shell 43-49): plain text when the content has it, else the first type, so
// clipboard managers there see no markers. snapshot() answers this
// application's own content from memory, every type included, while the
// clipboard still holds it, and another application's by asking the shell to
// read each of its types (at most two seconds for all). While the extension
// is away nothing is written, the change count stays and snapshots are empty.
class GnomeShellPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit GnomeShellPasteboard(std::shared_ptr<ShellExtension> extension, QObject* parent = nullptr);
    ~GnomeShellPasteboard() override;

    void clear() override;
    void setText(const QString& text) override;
    void setData(const QString& type, const QByteArray& data) override;
    qint64 changeCount() const override;
    std::vector<PasteboardItem> snapshot() const override;
    void write(const std::vector<PasteboardItem>& items) override;

private:
    void written();
    void flush() const;

    std::shared_ptr<ShellExtension> m_extension;
    clipboard::ClipboardContent m_content;
    // Content written here and not yet handed to the shell.
    mutable bool m_unsent = false;
    // The change count the shell answered when it took this application's
    // content; nothing before.
    mutable std::optional<qint64> m_ownCount;
    mutable qint64 m_lastCount = 0;
};

} // namespace tandemo::gnome
