/*
 * Gathers writes in a ClipboardContent and sends them to the shell in one WriteClipboard call.
 * written() marks the content unsent and queues one flush for the event loop, and changeCount()
 * and snapshot() flush first so they see what was just written. The count the shell returns for
 * this application's write lets snapshot() answer from memory while the clipboard still holds that
 * content.
 */
#include "GnomeShellPasteboard.h"

#include "ShellExtension.h"
#include "ShellInterface.h"

#include <QMetaObject>

namespace tandemo::gnome {

GnomeShellPasteboard::GnomeShellPasteboard(std::shared_ptr<ShellExtension> extension, QObject* parent)
    : QObject(parent), m_extension(std::move(extension)) {}

// What was written last stays with the shell, which serves it on.
GnomeShellPasteboard::~GnomeShellPasteboard() { flush(); }

void GnomeShellPasteboard::clear() {
    m_content.clear();
    written();
}

void GnomeShellPasteboard::setText(const QString& text) {
    m_content.addText(text);
    written();
}

void GnomeShellPasteboard::setData(const QString& type, const QByteArray& data) {
    m_content.addData(type, data);
    written();
}

void GnomeShellPasteboard::write(const std::vector<PasteboardItem>& items) {
    m_content.addItems(items);
    written();
}

void GnomeShellPasteboard::written() {
    // Several writes in one turn of the event loop queue a single flush; e.g. clear() then
    // setText() reach the shell once.
    if (m_unsent) return;
    m_unsent = true;
    QMetaObject::invokeMethod(
        this, [this] { flush(); }, Qt::QueuedConnection);
}

void GnomeShellPasteboard::flush() const {
    // A queued flush that finds an earlier read already sent the content returns here.
    if (!m_unsent) return;
    m_unsent = false;
    // m_unsent is already cleared, so content written while the extension is away is not resent
    // when it comes back; only the next write sends it.
    if (!m_extension->available()) return;
    // The shell keeps the first type: plain text where there is some.
    const QString plainText = QString::fromLatin1(plainTextType);
    QStringList types;
    QByteArrayList contents;
    if (const QByteArray* text = m_content.data(plainText)) {
        types << plainText;
        contents << *text;
    }
    for (const auto& [type, data] : m_content.representations()) {
        if (type == plainText) continue;
        types << type;
        contents << data;
    }
    QDBusPendingReply<qulonglong> count = m_extension->interface().WriteClipboard(types, contents);
    // Blocks until the shell answers, so the count is known before the caller goes on.
    count.waitForFinished();
    // A failed write forgets the own count, so snapshot() then reads from the shell.
    if (count.isValid()) m_ownCount = m_lastCount = qint64(count.value());
    else m_ownCount.reset();
}

qint64 GnomeShellPasteboard::changeCount() const {
    flush();
    if (!m_extension->available()) return m_lastCount;
    QDBusPendingReply<qulonglong> count = m_extension->interface().ClipboardChangeCount();
    count.waitForFinished();
    if (count.isValid()) m_lastCount = qint64(count.value());
    return m_lastCount;
}

std::vector<PasteboardItem> GnomeShellPasteboard::snapshot() const {
    flush();
    if (!m_extension->available()) return {};
    // This application's own content, as long as nobody replaced it.
    if (m_ownCount && changeCount() == *m_ownCount) return m_content.asItems();
    QDBusPendingReply<QStringList, QByteArrayList> read = m_extension->interface().ReadClipboard();
    read.waitForFinished();
    if (!read.isValid()) return {};
    const QStringList types = read.argumentAt<0>();
    const QByteArrayList contents = read.argumentAt<1>();
    PasteboardItem item;
    // Types and contents pair by index and stop at the shorter list; all of them go into one item.
    for (qsizetype i = 0; i < types.size() && i < contents.size(); ++i)
        item.representations.emplace_back(types[i], contents[i]);
    if (item.representations.empty()) return {};
    return {item};
}

} // namespace tandemo::gnome
