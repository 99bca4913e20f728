// Stand-in for GNOME Shell 45+'s extension base class: what the extension
// reads of it (its metadata, with the folder it was loaded from).
export class Extension {
    constructor(metadata) {
        if (!metadata)
            throw new Error(`${this.constructor.name} did not pass metadata to parent`);
        this.metadata = metadata;
    }

    get uuid() {
        return this.metadata.uuid;
    }

    get dir() {
        return this.metadata.dir;
    }

    get path() {
        return this.metadata.path;
    }
}
