// Signal connections made for one owner, undone together when it goes.

export class ConnectionSet {
    constructor() {
        this._connections = [];
    }

    // Connects `handler` to `signal` of `object` until disconnectAll().
    connect(object, signal, handler) {
        this._connections.push([object, object.connect(signal, handler)]);
    }

    disconnectAll() {
        for (const [object, id] of this._connections.splice(0))
            object.disconnect(id);
    }
}
