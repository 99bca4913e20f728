// Runs the GNOME Shell 45+ form of Tandemo's extension in gjs, as an ES
// module, against stand-ins of the shell: its modules (a resource bundle at
// the shell's own resource paths) and `global` (the display's key grabs and
// clipboard, the seat's virtual keyboard, the modifier state).
//
//   gjs -m harness.js <stand-ins.gresource> <extension folder> [--reports-release]
//
// With --reports-release the display reports a grabbed key's release, as
// GNOME 47+ does. Commands, one per line on standard input:
//   press <accelerator> / release <accelerator>   the key goes down / up
//   copy <type> <text>                             another application copies
//   focus <name> <pid> <title>                     a window gets the keyboard focus
//   disable / enable                               the extension is turned off / on
// Reports, one per line on standard output: "ready" (once the extension's
// name is on the bus), "grab <accelerator>",
// "ungrab <accelerator>", "allow <binding> <modes>", "key <code> <state>",
// "activate <name>" (a window is given the focus),
// "clipboard <type> <text>", "disabled", "enabled", "error <message>".

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Clutter from 'gi://Clutter';
import Meta from 'gi://Meta';
import System from 'system';

const [bundlePath, extensionPath, ...flags] = ARGV;
const reportsRelease = flags.includes('--reports-release');
const decoder = new TextDecoder();
const encoder = new TextEncoder();

globalThis.harness = {
    report(line) {
        print(line);
    },
};

const displaySignals = {
    'accelerator-activated': {param_types: [GObject.TYPE_UINT, GObject.TYPE_OBJECT, GObject.TYPE_UINT]},
};
if (reportsRelease)
    displaySignals['accelerator-deactivated'] = displaySignals['accelerator-activated'];

const StandInDisplay = GObject.registerClass({
    Signals: displaySignals,
    Properties: {
        'focus-window': GObject.ParamSpec.jsobject('focus-window', '', '', GObject.ParamFlags.READWRITE),
    },
}, class StandInDisplay extends GObject.Object {
    _init(selection) {
        super._init();
        this._focusWindow = null;
        this._selection = selection;
        this._actions = new Map();
        this._nextAction = 1000;
    }

    grab_accelerator(accelerator) {
        const action = this._nextAction++;
        this._actions.set(action, accelerator);
        harness.report(`grab ${accelerator}`);
        return action;
    }

    ungrab_accelerator(action) {
        harness.report(`ungrab ${this._actions.get(action)}`);
        return this._actions.delete(action);
    }

    actionOf(accelerator) {
        for (const [action, grabbed] of this._actions) {
            if (grabbed === accelerator)
                return action;
        }
        return null;
    }

    get_selection() {
        return this._selection;
    }

    get focus_window() {
        return this._focusWindow;
    }

    set focus_window(window) {
        this._focusWindow = window;
        this.notify('focus-window');
    }
});

// A window of process `pid` titled `title`, which reports when it is activated.
function standInWindow(name, pid, title) {
    return {
        get_pid: () => pid,
        get_title: () => title,
        get_compositor_private: () => ({}),
        activate: () => harness.report(`activate ${name}`),
    };
}

const StandInSelection = GObject.registerClass({
    Signals: {'owner-changed': {param_types: [GObject.TYPE_INT, GObject.TYPE_OBJECT]}},
}, class StandInSelection extends GObject.Object {
    _init() {
        super._init();
        // [[type, Uint8Array]…]
        this._content = [];
    }

    get_mimetypes() {
        return this._content.map(([type]) => type);
    }

    set_owner(type, source) {
        this.take([]);
        const [mimetype] = source.get_mimetypes();
        source.read_async(mimetype, null, (_source, result) => {
            const data = source.read_finish(result).read_bytes(1 << 20, null).toArray();
            this._content = [[mimetype, data]];
            harness.report(`clipboard ${mimetype} ${decoder.decode(data)}`);
        });
    }

    take(content) {
        this._content = content;
        this.emit('owner-changed', Meta.SelectionType.SELECTION_CLIPBOARD, null);
    }

    transfer_async(_type, mimetype, _size, output, _cancellable, callback) {
        const found = this._content.find(([type]) => type === mimetype);
        if (found)
            output.write_all(found[1], null);
        GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            callback(this, null);
            return GLib.SOURCE_REMOVE;
        });
    }

    transfer_finish() {
        return true;
    }
});

const selection = new StandInSelection();
const display = new StandInDisplay(selection);
let modifiers = 0;
const keyboard = {
    notify_key(_time, key, state) {
        harness.report(`key ${key} ${state === Clutter.KeyState.PRESSED ? 'pressed' : 'released'}`);
    },
};
globalThis.global = {
    display,
    get_current_time: () => 0,
    stage: {context: {get_backend: () => ({get_default_seat: () => ({create_virtual_device: () => keyboard})})}},
    get_pointer: () => [0, 0, modifiers],
};

const masks = {Alt_R: Clutter.ModifierType.MOD1_MASK, Super_R: Clutter.ModifierType.MOD4_MASK};

function perform(words) {
    const [command, argument, ...rest] = words;
    switch (command) {
    case 'press':
        modifiers |= masks[argument] ?? 0;
        display.emit('accelerator-activated', display.actionOf(argument), null, 0);
        break;
    case 'release':
        modifiers &= ~(masks[argument] ?? 0);
        if (reportsRelease)
            display.emit('accelerator-deactivated', display.actionOf(argument), null, 0);
        break;
    case 'focus':
        display.focus_window = standInWindow(argument, Number(rest[0]), rest.slice(1).join(' '));
        break;
    case 'copy':
        selection.take([[argument, encoder.encode(rest.join(' '))]]);
        break;
    case 'disable':
        extension.disable();
        harness.report('disabled');
        break;
    case 'enable':
        extension.enable();
        harness.report('enabled');
        break;
    }
}

function readCommands(input, loop) {
    input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
        const [line] = stream.read_line_finish_utf8(result);
        if (line === null) {
            loop.quit();
            return;
        }
        try {
            perform(line.split(' '));
        } catch (e) {
            harness.report(`error ${e.message}`);
        }
        readCommands(input, loop);
    });
}

// The main loop runs outside any promise job (no top-level await): the
// extension's asynchronous answers are promise jobs that need it.
let extension = null;
Gio.Resource.load(bundlePath)._register();
const folder = Gio.File.new_for_path(extensionPath);
const [, metadataText] = folder.get_child('metadata.json').load_contents(null);
const metadata = JSON.parse(decoder.decode(metadataText));
const loop = new GLib.MainLoop(null, false);
import(folder.get_child('extension.js').get_uri()).then(module => {
    extension = new module.default({...metadata, dir: folder, path: folder.get_path()});
    extension.enable();
    // Ready once the extension's name is on the bus.
    Gio.bus_watch_name(Gio.BusType.SESSION, 'app.tandemo.Shell', Gio.BusNameWatcherFlags.NONE,
        () => harness.report('ready'), null);
    readCommands(new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0})}), loop);
}).catch(e => {
    harness.report(`error ${e.message}`);
    loop.quit();
});
loop.run();
System.exit(0);
