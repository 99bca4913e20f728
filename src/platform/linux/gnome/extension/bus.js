// The extension's object on the session bus: the interface of
// app.tandemo.Shell1.xml, answered only to the caller CallerCheck allows, its
// signals sent to that caller alone.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

export const BUS_NAME = 'app.tandemo.Shell';
export const OBJECT_PATH = '/app/tandemo/Shell';
export const INTERFACE = 'app.tandemo.Shell1';

// A failure the caller is told of by its D-Bus error name, such as
// "CannotGrab" for app.tandemo.Shell1.Error.CannotGrab.
export class BusError extends Error {
    constructor(name, message) {
        super(message);
        this.errorName = `${INTERFACE}.Error.${name}`;
    }
}

export class ShellBus {
    // `methods`: a function per method of the interface, taking the call's
    // arguments as an array (and the call itself) and answering the reply as
    // a GLib.Variant (or nothing for a method without results), directly or
    // as a promise.
    constructor(connection, interfaceXml, caller, methods) {
        this._connection = connection;
        this._caller = caller;
        this._methods = methods;
        const handlers = {};
        const [info] = Gio.DBusNodeInfo.new_for_xml(interfaceXml).interfaces;
        for (const method of info.methods) {
            handlers[`${method.name}Async`] =
                (parameters, invocation) => this._answer(method.name, parameters, invocation);
        }
        this._object = Gio.DBusExportedObject.wrapJSObject(info, handlers);
        this._object.export(connection, OBJECT_PATH);
        this._name = Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
            null, null);
    }

    // Sends `signal` with `parameters` (a GLib.Variant tuple, or null) to the
    // allowed caller; to nobody while there is none.
    emit(signal, parameters = null) {
        const owner = this._caller.owner;
        if (owner !== null)
            this._connection.emit_signal(owner, OBJECT_PATH, INTERFACE, signal, parameters);
    }

    destroy() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
    }

    async _answer(name, parameters, invocation) {
        if (!await this._caller.allows(invocation)) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                `${name} is only for Tandemo`);
            return;
        }
        try {
            invocation.return_value(await this._methods[name](parameters, invocation) ?? null);
        } catch (e) {
            if (e instanceof GLib.Error)
                invocation.return_gerror(e);
            else
                invocation.return_dbus_error(e.errorName ?? `${INTERFACE}.Error.Failed`, e.message);
        }
    }
}
