import QtQuick

// A soft shadow under a rounded shape: rings of falling opacity spread over
// `blur` around the shape's outline.
Item {
    id: shadow
    property real radius: 0
    property real blur: 8
    property real strength: 0.25
    property int rings: 4
    Repeater {
        model: shadow.rings
        Rectangle {
            readonly property real spread: shadow.blur * (index + 1) / shadow.rings
            x: -spread / 2
            y: -spread / 2
            width: shadow.width + spread
            height: shadow.height + spread
            radius: shadow.radius + spread / 2
            color: Qt.rgba(0, 0, 0, shadow.strength / shadow.rings)
        }
    }
}
