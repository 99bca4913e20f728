import QtQuick

// The recording dot, breathing between full and 35 % opacity.
Rectangle {
    id: dot
    width: 8
    height: 8
    radius: 4
    color: Qt.rgba(1.0, 0.27, 0.23, 1)
    SequentialAnimation on opacity {
        running: dot.visible
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutQuad }
    }
}
