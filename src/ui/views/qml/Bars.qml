import QtQuick

// The island's level meter: 18 high, a bar per level.
Waveform {
    maxHeight: 18
    changeDuration: 80
}
