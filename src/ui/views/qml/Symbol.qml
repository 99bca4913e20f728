import QtQuick

// The few symbols the views use, drawn as vector shapes in a square of `size`.
Canvas {
    id: symbol
    property string name
    property color color: "white"
    property real size: 14
    width: size
    height: size
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()

    onPaint: {
        const c = getContext("2d");
        c.reset();
        c.scale(width, height);
        c.fillStyle = symbol.color;
        c.strokeStyle = symbol.color;
        c.lineCap = "round";
        c.lineJoin = "round";

        function disc() { c.beginPath(); c.arc(0.5, 0.5, 0.47, 0, 2 * Math.PI); c.fill(); }
        function ring(w) { c.lineWidth = w; c.beginPath(); c.arc(0.5, 0.5, 0.44, 0, 2 * Math.PI); c.stroke(); }
        // Marks cut out of a filled disc.
        function cut() { c.globalCompositeOperation = "destination-out"; }
        function line(points, w) {
            c.lineWidth = w;
            c.beginPath();
            c.moveTo(points[0], points[1]);
            for (let i = 2; i < points.length; i += 2) c.lineTo(points[i], points[i + 1]);
            c.stroke();
        }
        function check(w) { line([0.28, 0.52, 0.44, 0.68, 0.72, 0.34], w); }
        function cross(w, a, b) { line([a, a, b, b], w); line([b, a, a, b], w); }
        function exclamation(w) { line([0.5, 0.26, 0.5, 0.56], w); c.beginPath(); c.arc(0.5, 0.73, w / 1.6, 0, 2 * Math.PI); c.fill(); }

        switch (name) {
        case "checkmark.circle.fill": disc(); cut(); check(0.11); break;
        case "exclamationmark.circle.fill": disc(); cut(); exclamation(0.11); break;
        case "xmark.circle.fill": disc(); cut(); cross(0.1, 0.34, 0.66); break;
        case "exclamationmark.circle": ring(0.08); exclamation(0.09); break;
        case "arrow.up.circle": ring(0.08); line([0.5, 0.72, 0.5, 0.3], 0.08); line([0.34, 0.45, 0.5, 0.29, 0.66, 0.45], 0.08); break;
        case "checkmark": check(0.14); break;
        case "xmark": cross(0.16, 0.2, 0.8); break;
        case "waveform.badge.mic": {
            const bars = [0.3, 0.6, 0.9, 0.5, 0.7, 0.35];
            for (let i = 0; i < bars.length; ++i)
                line([0.06 + i * 0.1, 0.5 - bars[i] * 0.32, 0.06 + i * 0.1, 0.5 + bars[i] * 0.32], 0.06);
            c.beginPath(); c.roundedRect(0.71, 0.42, 0.14, 0.3, 0.07, 0.07); c.fill();
            c.lineWidth = 0.05; c.beginPath(); c.arc(0.78, 0.62, 0.15, 0, Math.PI); c.stroke();
            line([0.78, 0.77, 0.78, 0.9], 0.05);
            break;
        }
        case "mic.fill":
            c.beginPath(); c.roundedRect(0.36, 0.08, 0.28, 0.52, 0.14, 0.14); c.fill();
            c.lineWidth = 0.08; c.beginPath(); c.arc(0.5, 0.45, 0.26, 0, Math.PI); c.stroke();
            line([0.5, 0.72, 0.5, 0.9], 0.08); line([0.34, 0.9, 0.66, 0.9], 0.08);
            break;
        case "accessibility":
            c.beginPath(); c.arc(0.5, 0.16, 0.1, 0, 2 * Math.PI); c.fill();
            line([0.16, 0.34, 0.5, 0.4, 0.84, 0.34], 0.09);
            line([0.5, 0.4, 0.5, 0.6], 0.11);
            line([0.34, 0.9, 0.5, 0.6, 0.66, 0.9], 0.09);
            break;
        case "globe":
            ring(0.07);
            c.beginPath(); c.ellipse(0.32, 0.06, 0.36, 0.88); c.stroke();
            line([0.06, 0.5, 0.94, 0.5], 0.07);
            line([0.14, 0.28, 0.86, 0.28], 0.06); line([0.14, 0.72, 0.86, 0.72], 0.06);
            break;
        case "calendar":
            c.lineWidth = 0.08; c.beginPath(); c.roundedRect(0.1, 0.16, 0.8, 0.74, 0.12, 0.12); c.stroke();
            c.fillRect(0.1, 0.16, 0.8, 0.2);
            line([0.32, 0.06, 0.32, 0.2], 0.08); line([0.68, 0.06, 0.68, 0.2], 0.08);
            for (let row = 0; row < 2; ++row)
                for (let col = 0; col < 3; ++col) c.fillRect(0.24 + col * 0.2, 0.48 + row * 0.2, 0.12, 0.1);
            break;
        case "speaker.wave.2.fill":
            c.beginPath();
            c.moveTo(0.06, 0.36); c.lineTo(0.22, 0.36); c.lineTo(0.46, 0.14); c.lineTo(0.46, 0.86);
            c.lineTo(0.22, 0.64); c.lineTo(0.06, 0.64); c.closePath(); c.fill();
            c.lineWidth = 0.07;
            c.beginPath(); c.arc(0.5, 0.5, 0.16, -Math.PI / 3, Math.PI / 3); c.stroke();
            c.beginPath(); c.arc(0.5, 0.5, 0.32, -Math.PI / 3, Math.PI / 3); c.stroke();
            break;
        }
    }
}
