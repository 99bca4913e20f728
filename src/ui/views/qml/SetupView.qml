import QtQuick
import Tandemo.Views

// The setup assistant's three pages over `setup` (a SetupWindowController).
Rectangle {
    id: root
    required property QtObject setup
    // Follows the desktop: a dark window colour means a dark scheme.
    property bool dark: systemPalette.window.hslLightness < 0.5

    SystemPalette { id: systemPalette }
    SetupTheme { id: theme; dark: root.dark }

    width: 560
    height: 520
    color: theme.bg

    // The primary button's action, also on Return.
    function primaryAction() {
        if (setup.page === SetupWindowController.Page.meetings) setup.finish();
        else setup.go(1);
    }
    Shortcut { sequences: ["Return", "Enter"]; onActivated: root.primaryAction() }

    Row {
        id: header
        x: 36; y: 44
        width: parent.width - 72
        spacing: 14
        Rectangle {
            // The application's mark: a voice wave on the accent colour.
            width: 52; height: 52; radius: 12
            color: theme.accent
            anchors.verticalCenter: parent.verticalCenter
            Row {
                anchors.centerIn: parent
                spacing: 3
                Repeater {
                    model: [0.35, 0.7, 1.0, 0.55, 0.8, 0.4]
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3.5; height: 30 * modelData; radius: 1.75
                        color: theme.textOnAccent
                    }
                }
            }
        }
        Column {
            width: header.width - 66
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "pageTitle"
                text: root.setup.pageTitle
                font.pixelSize: 22; font.weight: Font.DemiBold
                color: theme.text
            }
            Text {
                width: parent.width
                text: root.setup.subtitle
                font.pixelSize: 13
                color: theme.secondary
                wrapMode: Text.Wrap
            }
        }
    }

    // The pages: the new one slides in from the right, the old one out to the left.
    Item {
        id: pageArea
        x: 36
        y: header.y + header.height + 22
        width: parent.width - 72
        height: footer.y - y

        component Page: Column {
            required property int index
            readonly property bool current: root.setup.page === index
            width: pageArea.width
            visible: opacity > 0
            opacity: current ? 1 : 0
            x: current ? 0 : (root.setup.page > index ? -16 : 16)
            Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutQuad } }
            Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutQuad } }
        }

        Page {
            objectName: "dictationPage"
            index: SetupWindowController.Page.dictation
            spacing: 10
            SetupStep {
                theme: theme
                done: root.setup.microphoneDone
                icon: "mic.fill"
                title: "Microphone"
                detail: "To hear you. Audio is sent to Tandemo to transcribe and never kept."
                buttonText: root.setup.microphoneButton
                onAction: root.setup.allowMicrophone()
            }
            SetupStep {
                theme: theme
                done: root.setup.accessibilityDone
                icon: "accessibility"
                title: "Accessibility"
                detail: root.setup.accessibilityDetail
                buttonText: "Open Settings"
                onAction: root.setup.openAccessibilitySettings()
            }
            Row {
                visible: !root.setup.accessibilityDone
                leftPadding: 4
                spacing: 6
                Text { text: "Switched on but not ticking?"; font.pixelSize: 12; color: theme.tertiary }
                SetupLink {
                    theme: theme
                    text: "Reset and ask again"; font.pixelSize: 12
                    onClicked: root.setup.resetAccessibility()
                }
                Text { text: "·"; font.pixelSize: 12; color: theme.tertiary }
                SetupLink {
                    theme: theme
                    text: "Restart Tandemo"; font.pixelSize: 12
                    onClicked: root.setup.relaunch()
                }
            }
            SetupStep {
                visible: root.setup.showsGlobeKeyStep
                theme: theme
                done: root.setup.globeKeyDone
                icon: "globe"
                title: root.setup.globeKeyTitle
                detail: root.setup.globeKeyDetail
                buttonText: "Open Settings"
                onAction: root.setup.openKeyboardSettings()
            }
        }

        Page {
            objectName: "tryPage"
            index: SetupWindowController.Page.tryIt
            spacing: 12
            onCurrentChanged: if (current) tryBox.forceActiveFocus()
            SetupCard {
                objectName: "tryBox"
                theme: theme
                highlighted: tryBox.activeFocus
                width: parent.width
                height: 200
                TextEdit {
                    id: tryBox
                    anchors.fill: parent
                    anchors.margins: 12
                    text: root.setup.tryText
                    onTextChanged: root.setup.tryText = text
                    font.pixelSize: 15
                    color: theme.text
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                }
                Text {
                    visible: tryBox.text.length === 0
                    x: 17; y: 12
                    text: root.setup.tryPlaceholder
                    font.pixelSize: 15
                    color: theme.tertiary
                }
            }
            Row {
                visible: root.setup.showsTryWarning
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.circle"; color: theme.secondary; size: 13
                }
                Text {
                    text: "Finish the steps on the previous page first."
                    font.pixelSize: 12
                    color: theme.secondary
                }
            }
        }

        Page {
            objectName: "meetingsPage"
            index: SetupWindowController.Page.meetings
            spacing: 10
            SetupStep {
                theme: theme
                done: root.setup.calendarDone
                icon: "calendar"
                title: "Calendar"
                detail: root.setup.calendarDetail
                buttonText: root.setup.calendarButton
                onAction: root.setup.connectCalendar()
            }
            SetupStep {
                theme: theme
                done: root.setup.systemAudioDone
                icon: "speaker.wave.2.fill"
                title: "System audio"
                detail: root.setup.systemAudioDetail
                buttonText: "Allow"
                onAction: root.setup.allowSystemAudio()
            }
            Text {
                leftPadding: 4
                topPadding: 2
                text: "Optional — you can skip this and set it up later from the menu bar."
                font.pixelSize: 12
                color: theme.tertiary
            }
        }
    }

    Item {
        id: footer
        objectName: "footer"
        x: 36
        width: parent.width - 72
        height: Math.max(dots.height, primary.height)
        y: parent.height - 28 - height

        Row {
            id: dots
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Repeater {
                model: 3
                Rectangle {
                    objectName: "pageDot"
                    readonly property bool current: root.setup.page === index
                    width: current ? 18 : 6
                    height: 6
                    radius: 3
                    color: current ? theme.accent : theme.border
                    Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                    Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
                }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            SetupButton {
                objectName: "backButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.setup.page !== SetupWindowController.Page.dictation
                theme: theme
                kind: "quiet"
                text: "Back"
                onClicked: root.setup.go(-1)
            }
            SetupButton {
                id: primary
                objectName: "primaryButton"
                anchors.verticalCenter: parent.verticalCenter
                theme: theme
                kind: "primary"
                text: root.setup.page === SetupWindowController.Page.meetings ? "Done" : "Continue"
                onClicked: root.primaryAction()
            }
        }
    }
}
