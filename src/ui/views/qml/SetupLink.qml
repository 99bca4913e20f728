import QtQuick

// A plain text link in the accent colour, in the font of its row.
Text {
    id: link
    required property QtObject theme
    signal clicked()
    color: theme.alpha(theme.accent, area.pressed ? 0.6 : 1)
    MouseArea {
        id: area
        anchors.fill: parent
        Accessible.role: Accessible.Link
        Accessible.name: link.text
        onClicked: link.clicked()
    }
}
