// Stand-in for GNOME Shell 45+'s main module: the window manager's key
// binding modes, which the harness reports.
export const wm = {
    allowKeybinding(name, modes) {
        globalThis.harness.report(`allow ${name} ${modes}`);
    },
};
