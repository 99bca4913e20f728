// Tandemo's GNOME Shell extension: lends the application the compositor's
// powers over D-Bus (see app.tandemo.Shell1.xml). This file only wires the
// parts together; the application makes every decision.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import * as Config from 'resource:///org/gnome/shell/misc/config.js';
import {BusError, ShellBus} from './bus.js';
import {CallerCheck} from './caller.js';
import {Clipboard} from './clipboard.js';
import {KeyGrabs} from './keys.js';
import {VirtualKeyboard} from './keyboard.js';
import {PanelFocus} from './panels.js';

// The application's name on the session bus: its owner alone may call.
const TANDEMO = 'app.tandemo.Tandemo';

export default class TandemoExtension extends Extension {
    enable() {
        const [, xml] = this.dir.get_child('app.tandemo.Shell1.xml').load_contents(null);
        this._keys = new KeyGrabs({
            onPressed: accelerator => this._bus.emit('KeyPressed', new GLib.Variant('(s)', [accelerator])),
            onReleased: accelerator => this._bus.emit('KeyReleased', new GLib.Variant('(s)', [accelerator])),
            onEscape: () => this._bus.emit('EscapePressed'),
        });
        this._keyboard = new VirtualKeyboard();
        this._clipboard = new Clipboard();
        this._panels = new PanelFocus();
        // Keys stay grabbed, and panels known, only while the application that asked runs.
        this._caller = new CallerCheck(Gio.DBus.session, TANDEMO, () => {
            this._keys.ungrabAll();
            this._panels.clear();
        });
        this._bus = new ShellBus(Gio.DBus.session, new TextDecoder().decode(xml), this._caller, {
            Hello: () => new GLib.Variant('(s)', [Config.PACKAGE_VERSION]),
            GrabKey: ([accelerator]) => {
                if (!this._keys.grab(accelerator))
                    throw new BusError('CannotGrab', 'The shell cannot take this key');
            },
            UngrabKey: ([accelerator]) => this._keys.ungrab(accelerator),
            GrabEscape: ([grabbed]) => {
                if (!this._keys.setEscapeGrabbed(grabbed))
                    throw new BusError('CannotGrab', 'The shell cannot take Escape');
            },
            PressKeys: ([keycodes]) => this._keyboard.pressKeys(keycodes),
            ClipboardChangeCount: () => new GLib.Variant('(t)', [this._clipboard.changeCount]),
            ReadClipboard: async () => {
                const content = await this._clipboard.read();
                return new GLib.Variant('(asaay)', [content.map(([type]) => type), content.map(([, data]) => data)]);
            },
            WriteClipboard: ([types, contents]) => {
                this._clipboard.write(types, contents);
                return new GLib.Variant('(t)', [this._clipboard.changeCount]);
            },
            KeepPanelsUnfocused: async ([titles], invocation) => {
                this._panels.set(await processOf(invocation), titles);
            },
        });
    }

    disable() {
        this._bus.destroy();
        this._caller.destroy();
        this._keys.destroy();
        this._keyboard.destroy();
        this._clipboard.destroy();
        this._panels.destroy();
        this._bus = this._caller = this._keys = this._keyboard = this._clipboard = this._panels = null;
    }
}

// The process id of the method call's sender.
function processOf(invocation) {
    return new Promise((resolve, reject) => {
        invocation.get_connection().call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [invocation.get_sender()]), null,
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                try {
                    resolve(connection.call_finish(result).deepUnpack()[0]);
                } catch (e) {
                    reject(e);
                }
            });
    });
}
