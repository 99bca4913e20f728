#pragma once

#include "platform/Pasteboard.h"

namespace tandemo::fakes {

// An in-memory clipboard holding items; every change bumps the change count,
// as another application's copy would. It reaches the focused application
// unless told otherwise.
class FakePasteboard final : public Pasteboard {
public:
    bool reachesFocused = true;
    // Reads by pastes, where the clipboard counts them.
    std::optional<qint64> reads;

    void clear() override {
        m_items.clear();
        ++m_changeCount;
    }
    void setText(const QString& text) override { setData(QString::fromLatin1(plainTextType), text.toUtf8()); }
    void setData(const QString& type, const QByteArray& data) override {
        if (m_items.empty()) m_items.emplace_back();
        m_items.front().representations.emplace_back(type, data);
        ++m_changeCount;
    }
    qint64 changeCount() const override { return m_changeCount; }
    bool reachesFocusedApplication() const override { return reachesFocused; }
    std::optional<qint64> timesRead() const override { return reads; }
    std::vector<PasteboardItem> snapshot() const override { return m_items; }
    void write(const std::vector<PasteboardItem>& items) override {
        m_items.insert(m_items.end(), items.begin(), items.end());
        ++m_changeCount;
    }

    const std::vector<PasteboardItem>& items() const { return m_items; }
    // Plain text of the first item, or nothing.
    std::optional<QString> text() const {
        for (const auto& item : m_items)
            for (const auto& [type, data] : item.representations)
                if (type == QLatin1String(plainTextType)) return QString::fromUtf8(data);
        return std::nullopt;
    }
    // What another application pasting the content does, where reads are counted.
    void readByOtherApplication() {
        if (reads) ++*reads;
    }
    // What another application copying `items` does.
    void copyFromOtherApplication(std::vector<PasteboardItem> items) {
        m_items = std::move(items);
        ++m_changeCount;
    }

private:
    std::vector<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
};

} // namespace tandemo::fakes
