import QtQuick
import Tandemo.Views

// The dictation pill: a dark capsule at the centre of its panel showing what
// dictation does. Draws `model` (a PillModel) and sends its buttons to it.
Item {
    id: root
    required property QtObject model

    readonly property bool undoing: model.phaseKind === PillModel.PhaseKind.undo
    // The shape the pill shows; where nothing draws translucent windows, the
    // window is cut to it.
    readonly property Item outline: capsule

    width: 340
    height: 64

    // The widest the capsule's content may grow: the panel less the capsule's
    // padding and a margin for its shadow. Longer texts take a second line.
    readonly property real contentRoom: width - 28 - 16

    // 1 while the undo offer runs out to 0.
    property real drain: 1
    NumberAnimation {
        id: drainAnimation
        target: root; property: "drain"; from: 1; to: 0
        duration: root.model.undoSeconds * 1000
        easing.type: Easing.Linear
    }
    // The undo pill's small bounce: a lightly damped spring back to full size.
    NumberAnimation {
        id: popAnimation
        target: capsule; property: "scale"; from: 0.78; to: 1
        duration: 600
        easing.type: Easing.OutBack
        easing.overshoot: 3
    }
    function offerUndo() {
        drainAnimation.restart();
        if (!model.reduceMotion) popAnimation.restart();
    }
    Connections {
        target: root.model
        function onPhaseChanged() { if (root.undoing) root.offerUndo(); }
    }
    Component.onCompleted: if (undoing) offerUndo()

    SoftShadow {
        x: capsule.x; y: capsule.y + 2
        width: capsule.width; height: capsule.height
        radius: capsule.radius
        blur: 8
        strength: 0.25
        scale: capsule.scale
    }

    Rectangle {
        id: capsule
        objectName: "capsule"
        anchors.centerIn: parent
        // One line of text fits the usual 36; two lines make it taller.
        height: Math.max(36, messageText.visible ? messageText.height + 14 : 0,
                         handsFreeHint.visible ? handsFreeHint.height + 14 : 0)
        width: content.implicitWidth + 28
        radius: height / 2
        color: root.undoing ? Qt.rgba(0.55, 0.13, 0.16, 0.96) : Qt.rgba(0, 0, 0, 0.86)
        // A phase change reshapes the capsule with a quick, well-damped spring.
        Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on color { ColorAnimation { duration: 250 } }

        // The countdown bar, clipped to the capsule's rounded ends.
        Canvas {
            id: drainBar
            objectName: "drainBar"
            anchors.fill: parent
            visible: root.undoing
            readonly property real fraction: root.drain
            onFractionChanged: requestPaint()
            onWidthChanged: requestPaint()
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.beginPath();
                c.roundedRect(0, 0, width, height, height / 2, height / 2);
                c.clip();
                c.fillStyle = Qt.rgba(1, 1, 1, 0.6);
                c.fillRect(0, height - 2.5, width * fraction, 2.5);
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, root.undoing ? 0.3 : 0.12)
        }

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 10

            // recording
            Rectangle {
                id: recordingDot
                visible: root.model.phaseKind === PillModel.PhaseKind.recording
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: "#ff3b30"
            }
            Waveform {
                id: waveform
                objectName: "waveform"
                visible: root.model.phaseKind === PillModel.PhaseKind.recording
                anchors.verticalCenter: parent.verticalCenter
                levels: root.model.levels
            }
            Text {
                id: handsFreeHint
                objectName: "handsFreeHint"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: root.model.phaseKind === PillModel.PhaseKind.recording && root.model.handsFree
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.handsFreeHint
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.7)
                wrapMode: Text.Wrap
                width: Math.min(implicitWidth,
                                root.contentRoom - recordingDot.width - waveform.width - 2 * content.spacing)
            }

            // processing
            Spinner {
                visible: root.model.phaseKind === PillModel.PhaseKind.processing
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: root.model.phaseKind === PillModel.PhaseKind.processing
                anchors.verticalCenter: parent.verticalCenter
                text: "Transcribing"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.85)
            }

            // message
            Symbol {
                id: messageSymbol
                visible: root.model.phaseKind === PillModel.PhaseKind.message
                anchors.verticalCenter: parent.verticalCenter
                name: root.model.isError ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
                color: root.model.isError ? "#ff9500" : "#34c759"
                size: 15
            }
            Text {
                id: messageText
                objectName: "messageText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: root.model.phaseKind === PillModel.PhaseKind.message
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.text
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "white"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                width: Math.min(implicitWidth, root.contentRoom - messageSymbol.width - content.spacing)
            }

            // undo: the dismiss button's hit area reaches 5 into the spacing on both sides.
            Item {
                visible: root.undoing
                anchors.verticalCenter: parent.verticalCenter
                width: 14; height: 28
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark.circle.fill"
                    color: Qt.rgba(1, 1, 1, 0.75)
                    size: 14
                }
                MouseArea {
                    objectName: "dismissButton"
                    anchors.centerIn: parent
                    width: 24; height: 28
                    Accessible.role: Accessible.Button
                    Accessible.name: "Dismiss"
                    onClicked: root.model.dismiss()
                    HelpTag { text: "Dismiss" }
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: root.undoing
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.text
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "white"
                maximumLineCount: 1
            }
            Rectangle {
                visible: root.undoing
                anchors.verticalCenter: parent.verticalCenter
                width: undoLabel.implicitWidth + 18
                height: undoLabel.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.2)
                Text {
                    id: undoLabel
                    anchors.centerIn: parent
                    text: "Undo"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: "white"
                }
                MouseArea {
                    objectName: "undoButton"
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: "Undo"
                    onClicked: root.model.undo()
                }
            }
        }
    }
}
