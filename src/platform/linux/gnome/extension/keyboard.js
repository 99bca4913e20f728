// A keyboard of the shell's own: the keys it presses reach the focused
// application as typed ones, whatever the keyboard focus.

import Clutter from 'gi://Clutter';

export class VirtualKeyboard {
    constructor() {
        this._device = null;
    }

    // Presses `keycodes` (Linux input key codes) in order and releases them
    // in the reverse order.
    pressKeys(keycodes) {
        this._device ??= defaultSeat().create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        for (const key of keycodes)
            this._device.notify_key(Clutter.CURRENT_TIME, key, Clutter.KeyState.PRESSED);
        for (const key of [...keycodes].reverse())
            this._device.notify_key(Clutter.CURRENT_TIME, key, Clutter.KeyState.RELEASED);
    }

    destroy() {
        this._device = null;
    }
}

function defaultSeat() {
    // GNOME 48 moved the backend from Clutter to the stage's context.
    const backend = global.stage.context?.get_backend?.() ?? Clutter.get_default_backend();
    return backend.get_default_seat();
}
