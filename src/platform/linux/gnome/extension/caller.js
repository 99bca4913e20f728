// Who may call the extension: the process that owns Tandemo's name on the
// session bus, whoever that is at the moment of the call.

import Gio from 'gi://Gio';

export class CallerCheck {
    // `onOwnerChanged(owner)` runs whenever the name gets a new owner or loses
    // it (owner null).
    constructor(connection, name, onOwnerChanged) {
        this._owner = null;
        this._onOwnerChanged = onOwnerChanged;
        // Calls wait for the bus's first answer about the name.
        this._known = new Promise(resolve => {
            this._resolveKnown = resolve;
        });
        this._watch = Gio.bus_watch_name_on_connection(connection, name, Gio.BusNameWatcherFlags.NONE,
            (_connection, _name, owner) => this._setOwner(owner),
            () => this._setOwner(null));
    }

    // The unique name of the name's owner; null while it has none.
    get owner() {
        return this._owner;
    }

    // Whether the method call `invocation` comes from the name's owner.
    async allows(invocation) {
        await this._known;
        return this._owner !== null && invocation.get_sender() === this._owner;
    }

    destroy() {
        if (this._watch) {
            Gio.bus_unwatch_name(this._watch);
            this._watch = 0;
        }
        this._owner = null;
        this._resolveKnown();
    }

    _setOwner(owner) {
        this._resolveKnown();
        if (owner === this._owner)
            return;
        this._owner = owner;
        this._onOwnerChanged(owner);
    }
}
