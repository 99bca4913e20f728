#include "OwnWindowKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <X11/keysym.h>

namespace tandemo::keys {

namespace {

// The keysym of a Qt key event: Qt reports it as the native virtual key on
// X11 and Wayland. Where it gives none, Escape is told apart, a key Qt names
// neither has no symbol, and any other key stands as one that types (Space).
unsigned long keysymOf(const QKeyEvent& event) {
    if (event.nativeVirtualKey() != 0) return event.nativeVirtualKey();
    if (event.key() == Qt::Key_Escape) return XK_Escape;
    return event.key() == 0 ? KeyTranslator::noSymbol : XK_space;
}

} // namespace

OwnWindowKeys::OwnWindowKeys(std::function<void(const KeyEvent&)> deliver, QObject* parent)
    : QObject(parent), m_deliver(std::move(deliver)) {}

bool OwnWindowKeys::start() {
    if (!QCoreApplication::instance()) return false;
    m_keys.reset();
    QCoreApplication::instance()->installEventFilter(this);
    return true;
}

void OwnWindowKeys::stop() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool OwnWindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
        const auto& keyEvent = static_cast<const QKeyEvent&>(*event);
        if (auto translated = m_keys.translate(keysymOf(keyEvent), event->type() == QEvent::KeyPress))
            m_deliver(*translated);
    }
    return false;
}

} // namespace tandemo::keys
