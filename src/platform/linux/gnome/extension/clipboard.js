// The clipboard (not the primary selection), which the shell may set while
// another application has the keyboard focus.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import {ConnectionSet} from './connections.js';

const CLIPBOARD = Meta.SelectionType.SELECTION_CLIPBOARD;
// How long reading every type of the content may take in all.
const READ_LIMIT_MS = 2000;
const EMPTY_TEXT_TYPE = 'text/plain;charset=utf-8';

export class Clipboard {
    constructor() {
        this._selection = global.display.get_selection();
        this._changes = 0;
        this._connections = new ConnectionSet();
        this._connections.connect(this._selection, 'owner-changed', (_selection, type) => {
            if (type === CLIPBOARD)
                this._changes++;
        });
    }

    // Grows by one with every new content, this extension's included.
    get changeCount() {
        return this._changes;
    }

    // Every type with its data, [[type, Uint8Array]…] in the owner's order;
    // types whose data is not read within the limit are left out.
    async read() {
        const cancellable = new Gio.Cancellable();
        const limit = GLib.timeout_add(GLib.PRIORITY_DEFAULT, READ_LIMIT_MS, () => {
            cancellable.cancel();
            return GLib.SOURCE_REMOVE;
        });
        const types = this._selection.get_mimetypes(CLIPBOARD);
        const contents = await Promise.all(types.map(type => this._readType(type, cancellable)));
        if (!cancellable.is_cancelled())
            GLib.source_remove(limit);
        return types.map((type, i) => [type, contents[i]]).filter(([, data]) => data !== null);
    }

    // Makes the first of `types`, with the first of `contents`, the content:
    // the shell's clipboard holds one type. Nothing makes it empty text: the
    // shell keeps the last content of a clipboard whose owner goes, so
    // nothing empties it.
    write(types, contents) {
        const source = types.length > 0
            ? Meta.SelectionSourceMemory.new(types[0], new GLib.Bytes(contents[0]))
            : Meta.SelectionSourceMemory.new(EMPTY_TEXT_TYPE, new GLib.Bytes(new Uint8Array()));
        this._selection.set_owner(CLIPBOARD, source);
    }

    destroy() {
        this._connections.disconnectAll();
    }

    // The data of `type`; null when it could not be read.
    _readType(type, cancellable) {
        const output = Gio.MemoryOutputStream.new_resizable();
        return new Promise(resolve => {
            this._selection.transfer_async(CLIPBOARD, type, -1, output, cancellable, (selection, result) => {
                try {
                    selection.transfer_finish(result);
                    output.close(null);
                    resolve(output.steal_as_bytes().toArray());
                } catch (e) {
                    resolve(null);
                }
            });
        });
    }
}
