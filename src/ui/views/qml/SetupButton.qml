import QtQuick

// A capsule button of the setup assistant: "primary", "secondary" or "quiet".
// Pressing or hovering fades only the fill; the text keeps its colour.
Rectangle {
    id: button
    required property QtObject theme
    property string kind: "primary"
    property alias text: label.text
    readonly property bool hovering: hover.hovered
    readonly property bool pressed: area.pressed
    signal clicked()

    readonly property color fill: kind === "primary" ? theme.accent
                                : kind === "secondary" ? theme.alpha(theme.accent, 0.12)
                                : "transparent"
    readonly property real fillOpacity: pressed ? 0.75 : hovering ? 0.9 : 1

    width: label.implicitWidth + 2 * (kind === "primary" ? 20 : 12)
    height: label.implicitHeight + 2 * (kind === "primary" ? 8 : 6)
    radius: height / 2
    color: theme.alpha(fill, fill.a * fillOpacity)

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: button.kind === "primary" ? 13 : 12
        font.weight: Font.DemiBold
        color: button.kind === "primary" ? button.theme.textOnAccent
             : button.kind === "secondary" ? button.theme.accent
             : button.theme.secondary
    }
    HoverHandler { id: hover }
    MouseArea {
        id: area
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: label.text
        onClicked: button.clicked()
    }
}
