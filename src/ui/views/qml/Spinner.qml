import QtQuick

// A small indeterminate progress spinner: a three-quarter ring turning once a second.
Canvas {
    id: spinner
    property color color: "white"
    width: 16
    height: 16
    onPaint: {
        const c = getContext("2d");
        c.reset();
        c.strokeStyle = spinner.color;
        c.lineWidth = 2;
        c.lineCap = "round";
        c.beginPath();
        c.arc(width / 2, height / 2, width / 2 - 1.5, 0, 1.5 * Math.PI);
        c.stroke();
    }
    // Turns only while its window is shown: a hidden panel keeps its items, and
    // an animator left running there would wake the application 60 times a second.
    RotationAnimator on rotation {
        objectName: "spinnerTurn"
        from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        running: spinner.visible && spinner.Window.visibility !== Window.Hidden
    }
}
