import QtQuick

// One thing the application needs: why, a tick once met, else one button.
SetupCard {
    id: step
    property bool done: false
    property string icon
    property string title
    property string detail
    property string buttonText
    signal action()

    width: parent ? parent.width : 488
    height: Math.max(badge.height, texts.implicitHeight) + 28

    Rectangle {
        id: badge
        objectName: step.done ? "doneBadge" : "badge"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 34; height: 34; radius: 17
        color: step.done ? step.theme.accent : step.theme.alpha(step.theme.accent, 0.12)
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
        Symbol {
            anchors.centerIn: parent
            name: step.done ? "checkmark" : step.icon
            color: step.done ? step.theme.textOnAccent : step.theme.accent
            size: 14
        }
    }
    Column {
        id: texts
        anchors.left: badge.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: step.title
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 14; font.weight: Font.DemiBold
            color: step.theme.text
        }
        Text {
            width: parent.width
            text: step.detail
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 12
            color: step.theme.secondary
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: step.done ? doneText.implicitWidth : button.width
        height: step.done ? doneText.implicitHeight : button.height
        Text {
            id: doneText
            visible: step.done
            text: "Done"
            font.pixelSize: 12; font.weight: Font.Medium
            color: step.theme.accent
        }
        SetupButton {
            id: button
            objectName: "stepButton"
            visible: !step.done
            theme: step.theme
            kind: "secondary"
            text: step.buttonText
            onClicked: step.action()
        }
    }
}
