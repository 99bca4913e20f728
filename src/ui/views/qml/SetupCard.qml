import QtQuick

// The rounded card under a step row or the try box.
Rectangle {
    required property QtObject theme
    property bool highlighted: false
    radius: 14
    color: theme.surface
    border.width: 1
    border.color: highlighted ? theme.accent : theme.border
}
