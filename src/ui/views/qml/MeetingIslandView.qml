import QtQuick

// The meeting island: a dark rounded panel at the top centre of its window that
// draws `model` (a MeetingPanelModel), sends the buttons to it and reports its
// own size so the window can be fitted around it.
Item {
    id: root
    required property QtObject model
    // Gives the recording clock's text (IslandViewSupport).
    required property QtObject support
    // Holds the recording layout expanded.
    property bool startExpanded: false
    // The pointer is over the island.
    property bool hovering: false
    // The user clicked the recording row, which holds it expanded.
    property bool pinned: false

    readonly property bool recording: model.kind === "recording"
    readonly property bool expanded: hovering || pinned || startExpanded
    // Only the recording has a collapsed form.
    readonly property bool collapsed: recording && !expanded
    // Room for the shadow on every side; the window is this much larger than the island twice over.
    readonly property int shadowPadding: 18
    // The shape the island shows; where nothing draws translucent windows, the
    // window is cut to it.
    readonly property Item outline: island

    // A new recording starts collapsed, and so does whatever follows one.
    onRecordingChanged: pinned = false

    function reportSize() { model.reportSize(island.width, island.height); }

    component Header: Row {
        id: header
        property string icon
        property color tint: "white"
        property string title
        property string subtitle
        signal close()
        spacing: 10
        Item {
            width: 22; height: 20
            Symbol { anchors.centerIn: parent; name: header.icon; color: header.tint; size: 17 }
        }
        Column {
            width: 216
            spacing: 2
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width
                text: header.title
                font.pixelSize: 13; font.weight: Font.DemiBold
                color: "white"
                maximumLineCount: 1; elide: Text.ElideRight
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: parent.width
                text: header.subtitle
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.6)
                wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
            }
        }
        Item {
            width: 16; height: 16
            Symbol { anchors.centerIn: parent; name: "xmark"; color: Qt.rgba(1, 1, 1, 0.5); size: 9 }
            MouseArea {
                objectName: "closeButton"
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                onClicked: header.close()
            }
        }
    }

    SoftShadow {
        x: island.x; y: island.y + 3
        width: island.width; height: island.height
        radius: island.radius
        blur: 9
        strength: 0.3
        visible: root.model.kind !== "hidden"
    }

    Rectangle {
        id: island
        objectName: "island"
        readonly property int horizontalPadding: root.collapsed ? 12 : 14
        readonly property int verticalPadding: root.collapsed ? 0 : 12
        x: Math.round((root.width - width) / 2)
        y: root.shadowPadding
        width: content.implicitWidth + 2 * horizontalPadding
        height: Math.max(34, content.implicitHeight + 2 * verticalPadding)
        radius: root.collapsed ? 17 : 18
        color: Qt.rgba(0, 0, 0, 0.88)
        visible: root.model.kind !== "hidden"
        onWidthChanged: root.reportSize()
        onHeightChanged: root.reportSize()

        HoverHandler { onHoveredChanged: root.hovering = hovered }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }

        Column {
            id: content
            x: island.horizontalPadding
            y: island.verticalPadding
            spacing: 10

            // An offer to transcribe.
            Header {
                visible: root.model.kind === "prompt"
                icon: "waveform.badge.mic"
                title: root.model.title !== "" ? root.model.title : "Call detected"
                subtitle: root.model.subtitle
                onClose: root.model.close()
            }
            Row {
                objectName: "promptButtons"
                visible: root.model.kind === "prompt"
                spacing: 8
                IslandButton {
                    visible: root.model.offersJoin
                    kind: "primary"; text: "Join & transcribe"
                    onClicked: root.model.join()
                }
                IslandButton {
                    kind: root.model.offersJoin ? "secondary" : "primary"; text: "Transcribe"
                    onClicked: root.model.transcribe()
                }
                IslandButton {
                    kind: "plain"; text: "Not now"
                    onClicked: root.model.close()
                }
            }

            // The recording: dot, bars and clock, and when expanded its details.
            Item {
                id: recordingRow
                objectName: "recordingRow"
                visible: root.recording
                width: root.expanded ? Math.max(meter.width + 12 + recordingLabel.implicitWidth, 232) : meter.width
                height: root.expanded ? Math.max(meter.height, recordingLabel.implicitHeight) : 34
                Row {
                    id: meter
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 9
                    PulsingDot { anchors.verticalCenter: parent.verticalCenter; visible: root.recording }
                    Bars {
                        objectName: "bars"
                        anchors.verticalCenter: parent.verticalCenter
                        levels: root.model.levels
                    }
                    Text {
                        id: clockText
                        objectName: "clock"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        property int tick: 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.recording ? (tick, root.support.clockSince(root.model.since)) : ""
                        font.pixelSize: 12; font.weight: Font.DemiBold
                        color: "white"
                        // Ticks on the clock's own whole seconds, counted from `since`.
                        Timer {
                            interval: 1000; repeat: true; running: root.recording
                            onRunningChanged: if (running) interval = root.support.millisecondsToNextSecond(root.model.since)
                            onTriggered: {
                                ++clockText.tick;
                                interval = root.support.millisecondsToNextSecond(root.model.since);
                            }
                        }
                    }
                }
                Text {
                    id: recordingLabel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: root.expanded
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Recording"
                    font.pixelSize: 11; font.weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
                MouseArea {
                    objectName: "recordingToggle"
                    anchors.fill: parent
                    onClicked: root.pinned = !root.pinned
                    HelpTag { text: "Tandemo is recording this meeting" }
                }
            }
            Column {
                visible: root.recording && root.expanded
                width: 232
                spacing: 2
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.model.title
                    font.pixelSize: 13; font.weight: Font.DemiBold
                    color: "white"
                    maximumLineCount: 1; elide: Text.ElideRight
                }
                Text {
                    objectName: "sources"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width
                    text: root.model.mic && root.model.systemAudio ? "You + call audio"
                        : root.model.mic ? "Microphone only"
                        : root.model.systemAudio ? "Call audio only" : ""
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
            }
            Row {
                visible: root.recording && root.expanded
                spacing: 8
                IslandButton { kind: "destructive"; text: "Stop & transcribe"; onClicked: root.model.stopRecording() }
                IslandButton { kind: "plain"; text: "Discard"; onClicked: root.model.discard() }
            }

            // Finishing the recording.
            Row {
                visible: root.model.kind === "working"
                spacing: 10
                Spinner { anchors.verticalCenter: parent.verticalCenter; width: 14; height: 14 }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.text
                    font.pixelSize: 12; font.weight: Font.Medium
                    color: "white"
                }
            }

            // Uploading it.
            Row {
                visible: root.model.kind === "sending"
                spacing: 10
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.up.circle"; color: Qt.rgba(1, 1, 1, 0.7); size: 16
                }
                Column {
                    width: 220
                    spacing: 5
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        width: parent.width
                        text: "Sending “" + root.model.title + "”"
                        font.pixelSize: 12; font.weight: Font.Medium
                        color: "white"
                        maximumLineCount: 1; elide: Text.ElideRight
                    }
                    Rectangle {
                        objectName: "progressTrack"
                        width: parent.width; height: 4; radius: 2
                        color: Qt.rgba(1, 1, 1, 0.2)
                        Rectangle {
                            width: parent.width * Math.max(0, Math.min(1, root.model.progress))
                            height: parent.height; radius: 2
                            color: "white"
                        }
                    }
                }
            }

            // Handed over to the service.
            Header {
                visible: root.model.kind === "sent"
                icon: "checkmark.circle.fill"
                tint: "#34c759"
                title: "Sent to Tandemo"
                subtitle: "“" + root.model.title + "” is transcribing — notes in a few minutes"
                onClose: root.model.close()
            }
            IslandButton {
                visible: root.model.kind === "sent"
                kind: "primary"; text: "Open Tandemo"
                onClicked: root.model.openApp()
            }

            // A short result or error.
            Row {
                visible: root.model.kind === "message"
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.model.isError ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
                    color: root.model.isError ? "#ff9500" : "#34c759"
                    size: 15
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 260)
                    text: root.model.text
                    font.pixelSize: 12; font.weight: Font.Medium
                    color: "white"
                    wrapMode: Text.Wrap; maximumLineCount: 3; elide: Text.ElideRight
                }
            }
        }
    }

    Component.onCompleted: reportSize()
}
