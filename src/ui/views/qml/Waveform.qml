import QtQuick

// One bar per level, oldest first; a bar is `maxHeight` tall at full level and
// never shorter than 3.
Row {
    id: waveform
    property var levels: []
    property real maxHeight: 22
    property int changeDuration: 50
    spacing: 2
    height: maxHeight

    Repeater {
        model: waveform.levels.length
        Rectangle {
            objectName: "bar"
            anchors.verticalCenter: parent.verticalCenter
            width: 2.5
            height: Math.max(3, (waveform.levels[index] || 0) * waveform.maxHeight)
            radius: 1
            color: Qt.rgba(1, 1, 1, 0.9)
            Behavior on height { NumberAnimation { duration: waveform.changeDuration; easing.type: Easing.Linear } }
        }
    }
}
