// The application's floating panels where they are ordinary windows: GNOME
// has no window rules, so a panel shown while the user types elsewhere would
// take the keyboard focus from the field it is about. The keyboard focus
// never stays with one: the window that had it gets it back.

import {ConnectionSet} from './connections.js';

export class PanelFocus {
    constructor() {
        this._pid = 0;
        this._titles = [];
        // The last window with the focus that was not a panel.
        this._lastFocused = global.display.focus_window;
        this._connections = new ConnectionSet();
        this._connections.connect(global.display, 'notify::focus-window', () => this._focusChanged());
    }

    // The panels: windows of process `pid` titled one of `titles`; none when empty.
    set(pid, titles) {
        this._pid = pid;
        this._titles = titles;
    }

    clear() {
        this.set(0, []);
    }

    destroy() {
        this._connections.disconnectAll();
        this._lastFocused = null;
    }

    _isPanel(window) {
        return this._pid !== 0 && window.get_pid() === this._pid && this._titles.includes(window.get_title());
    }

    _focusChanged() {
        const focused = global.display.focus_window;
        if (!focused)
            return;
        if (!this._isPanel(focused)) {
            this._lastFocused = focused;
            return;
        }
        const previous = this._lastFocused;
        if (previous && previous !== focused && previous.get_compositor_private())
            previous.activate(global.get_current_time());
    }
}
