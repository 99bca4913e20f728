import QtQuick

// A capsule button of the island in one of four kinds.
Rectangle {
    id: button
    property string kind: "primary" // "primary", "destructive", "secondary" or "plain"
    property alias text: label.text
    signal clicked()

    width: label.implicitWidth + 24
    height: 26
    radius: height / 2
    color: kind === "primary" ? "white"
         : kind === "destructive" ? Qt.rgba(0.92, 0.22, 0.20, 1)
         : kind === "secondary" ? Qt.rgba(1, 1, 1, 0.16)
         : "transparent"
    opacity: area.pressed ? 0.7 : 1.0

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: button.kind === "primary" ? "black"
             : button.kind === "plain" ? Qt.rgba(1, 1, 1, 0.6)
             : "white"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: label.text
        onClicked: button.clicked()
    }
}
