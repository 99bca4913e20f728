import QtQuick

// The setup assistant's own palette, one light and one dark value per colour.
QtObject {
    property bool dark: false
    readonly property color bg: dark ? "#0E1012" : "#F6F5F2"
    readonly property color surface: dark ? "#15181B" : "#FFFFFF"
    readonly property color border: dark ? "#262B2F" : "#E4E2DC"
    readonly property color text: dark ? "#E8EAEC" : "#191B1F"
    readonly property color secondary: dark ? "#A3AAB2" : "#575D66"
    readonly property color tertiary: dark ? "#767E87" : "#8B9199"
    readonly property color accent: dark ? "#5FCFAE" : "#1F7A63"
    readonly property color textOnAccent: dark ? "#0E1012" : "#FFFFFF"

    // `colour` at opacity `opacity`.
    function alpha(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, opacity); }
}
