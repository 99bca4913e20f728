// Keys taken from every application: the dictation key, pressed and
// released, and Escape while it is wanted. Which keys, and when, is the
// application's decision; this only grabs and reports.

import Clutter from 'gi://Clutter';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {ConnectionSet} from './connections.js';

// How often a held modifier's state is looked at, where the shell does not
// report a grabbed key's release (before GNOME 47).
const RELEASE_POLL_MS = 10;

// The modifier state a modifier key sets while it is down.
const MODIFIER_MASKS = new Map([
    ['Alt_L', Clutter.ModifierType.MOD1_MASK],
    ['Alt_R', Clutter.ModifierType.MOD1_MASK],
    ['Super_L', Clutter.ModifierType.MOD4_MASK | Clutter.ModifierType.SUPER_MASK],
    ['Super_R', Clutter.ModifierType.MOD4_MASK | Clutter.ModifierType.SUPER_MASK],
    ['ISO_Level3_Shift', Clutter.ModifierType.MOD5_MASK],
    ['Control_L', Clutter.ModifierType.CONTROL_MASK],
    ['Control_R', Clutter.ModifierType.CONTROL_MASK],
    ['Shift_L', Clutter.ModifierType.SHIFT_MASK],
    ['Shift_R', Clutter.ModifierType.SHIFT_MASK],
]);

export class KeyGrabs {
    // `onPressed(accelerator)` and `onReleased(accelerator)` report a grabbed
    // key, `onEscape()` a press of Escape while it is grabbed.
    constructor({onPressed, onReleased, onEscape}) {
        this._onPressed = onPressed;
        this._onReleased = onReleased;
        this._onEscape = onEscape;
        // Grabbed keys by the shell's action: {accelerator, mask, held, poll}.
        this._grabs = new Map();
        this._escape = Meta.KeyBindingAction.NONE;
        this._reportsRelease =
            GObject.signal_lookup('accelerator-deactivated', global.display.constructor.$gtype) !== 0;
        this._connections = new ConnectionSet();
        this._connections.connect(global.display, 'accelerator-activated',
            (_display, action) => this._activated(action));
        if (this._reportsRelease) {
            this._connections.connect(global.display, 'accelerator-deactivated',
                (_display, action) => this._released(this._grabs.get(action)));
        }
    }

    // Grabs `accelerator`; false when the shell refuses it or its release
    // could not be seen.
    grab(accelerator) {
        if ([...this._grabs.values()].some(grab => grab.accelerator === accelerator))
            return true;
        const mask = MODIFIER_MASKS.get(accelerator) ?? 0;
        if (!this._reportsRelease && mask === 0)
            return false;
        const action = grabAccelerator(accelerator);
        if (action === Meta.KeyBindingAction.NONE)
            return false;
        this._grabs.set(action, {accelerator, mask, held: false, poll: 0});
        return true;
    }

    ungrab(accelerator) {
        for (const [action, grab] of this._grabs) {
            if (grab.accelerator !== accelerator)
                continue;
            this._stopPolling(grab);
            this._grabs.delete(action);
            ungrabAccelerator(action);
        }
    }

    setEscapeGrabbed(grabbed) {
        if (grabbed === (this._escape !== Meta.KeyBindingAction.NONE))
            return true;
        if (grabbed) {
            this._escape = grabAccelerator('Escape');
            return this._escape !== Meta.KeyBindingAction.NONE;
        }
        ungrabAccelerator(this._escape);
        this._escape = Meta.KeyBindingAction.NONE;
        return true;
    }

    // Gives every key back.
    ungrabAll() {
        for (const grab of [...this._grabs.values()])
            this.ungrab(grab.accelerator);
        this.setEscapeGrabbed(false);
    }

    destroy() {
        this._connections.disconnectAll();
        this.ungrabAll();
    }

    _activated(action) {
        if (action === this._escape && action !== Meta.KeyBindingAction.NONE) {
            this._onEscape();
            return;
        }
        const grab = this._grabs.get(action);
        // A held key may come again (repeat): it is still the same press.
        if (!grab || grab.held)
            return;
        grab.held = true;
        this._onPressed(grab.accelerator);
        if (!this._reportsRelease)
            this._pollForRelease(grab);
    }

    _released(grab) {
        if (!grab || !grab.held)
            return;
        this._stopPolling(grab);
        grab.held = false;
        this._onReleased(grab.accelerator);
    }

    // Watches the modifier state until the key's modifier clears: the shell
    // reports no release of a grabbed key here.
    _pollForRelease(grab) {
        grab.poll = GLib.timeout_add(GLib.PRIORITY_DEFAULT, RELEASE_POLL_MS, () => {
            const [, , modifiers] = global.get_pointer();
            if ((modifiers & grab.mask) !== 0)
                return GLib.SOURCE_CONTINUE;
            grab.poll = 0;
            this._released(grab);
            return GLib.SOURCE_REMOVE;
        });
    }

    _stopPolling(grab) {
        if (grab.poll !== 0)
            GLib.source_remove(grab.poll);
        grab.poll = 0;
    }
}

// The shell's action for `accelerator` grabbed in its normal mode, or
// Meta.KeyBindingAction.NONE.
function grabAccelerator(accelerator) {
    const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
    if (action !== Meta.KeyBindingAction.NONE)
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NORMAL);
    return action;
}

function ungrabAccelerator(action) {
    global.display.ungrab_accelerator(action);
    Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
}
