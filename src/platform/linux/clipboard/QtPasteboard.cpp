#include "QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tandemo::clipboard {

// The content this application puts on the clipboard: counts each time its
// data is asked for, which is how a paste in another application shows.
class QtPasteboard::CountedContent final : public QMimeData {
public:
    explicit CountedContent(std::shared_ptr<Reads> reads) : m_reads(std::move(reads)) {}

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        if (!m_reads->ownReadGoingOn) ++m_reads->byPastes;
        return QMimeData::retrieveData(type, preferred);
    }

private:
    std::shared_ptr<Reads> m_reads;
};

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) ++m_changeCount;
    });
}

void QtPasteboard::clear() {
    m_written.clear();
    publish();
}

void QtPasteboard::setText(const QString& text) {
    m_written.addText(text);
    publish();
}

void QtPasteboard::setData(const QString& type, const QByteArray& data) {
    m_written.addData(type, data);
    publish();
}

std::vector<PasteboardItem> QtPasteboard::snapshot() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* content = clipboard->mimeData(QClipboard::Clipboard);
    if (!content) return {};
    // Another owner's failed conversion reads as empty data, so only our own
    // content keeps empty data (the marker types).
    bool ownContent = clipboard->ownsClipboard();
    PasteboardItem item;
    m_reads->ownReadGoingOn = true;
    for (const QString& type : content->formats()) {
        QByteArray data = content->data(type);
        if (data.isEmpty() && !ownContent) continue;
        item.representations.emplace_back(type, data);
    }
    m_reads->ownReadGoingOn = false;
    if (item.representations.empty()) return {};
    return {item};
}

void QtPasteboard::write(const std::vector<PasteboardItem>& items) {
    m_written.addItems(items);
    publish();
}

void QtPasteboard::publish() {
    auto* content = new CountedContent(m_reads);
    for (const auto& [type, data] : m_written.representations()) content->setData(type, data);
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
}

bool QtPasteboard::reachesFocusedApplication() const {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace tandemo::clipboard
