import QtQuick
import Tandemo.Desktop

// The help tag of the item it belongs to: the desktop's tooltip with `text`,
// once the pointer has rested on the item for a moment.
HoverHandler {
    id: handler
    property string text

    readonly property Timer delay: Timer {
        interval: 700
        onTriggered: DesktopToolTip.show(handler.parent, handler.text)
    }
    onHoveredChanged: {
        if (hovered) {
            delay.restart()
        } else {
            delay.stop()
            DesktopToolTip.hide()
        }
    }
}
