#pragma once

#include "KeyTranslation.h"
#include "platform/KeyEvents.h"

#include <QObject>

#include <functional>

namespace tandemo::keys {

// The key events Qt delivers to this application's own windows, translated by
// KeyTranslator and handed to `deliver`, through an application-wide event
// filter that lets every event through unchanged. Each key is seen once: at
// its window, not again at the widget or item that takes it.
class OwnWindowKeys final : public QObject {
    Q_OBJECT
public:
    explicit OwnWindowKeys(std::function<void(const KeyEvent&)> deliver, QObject* parent = nullptr);

    // Starts watching, forgetting modifiers seen held before. False without a
    // Qt application.
    bool start();
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const KeyEvent&)> m_deliver;
    KeyTranslator m_keys;
};

} // namespace tandemo::keys
