// The player's hands: the keyboard, gamepads and the touch pad, mapped to the handheld's buttons (and to
// fast forward) by bindings the player can change and the browser keeps.

// The handheld's buttons as the core's joypad ids.
const joypad = { b: 0, select: 2, start: 3, up: 4, down: 5, left: 6, right: 7, a: 8 };
const actions = ['up', 'down', 'left', 'right', 'a', 'b', 'start', 'select', 'fast'];
const actionNames = { up: 'up', down: 'down', left: 'left', right: 'right', a: 'A', b: 'B', start: 'START', select: 'SELECT', fast: 'fast forward' };

// Keyboard codes and the standard gamepad layout's button indices.
const defaults = {
  keyboard: { up: ['ArrowUp'], down: ['ArrowDown'], left: ['ArrowLeft'], right: ['ArrowRight'], a: ['KeyZ'], b: ['KeyX'],
    start: ['Enter'], select: ['ShiftLeft', 'ShiftRight'], fast: ['Space'] },
  gamepad: { up: [12], down: [13], left: [14], right: [15], a: [0], b: [1], start: [9], select: [8], fast: [7] },
};
const padNames = ['bottom face button', 'right face button', 'left face button', 'top face button', 'left shoulder',
  'right shoulder', 'left trigger', 'right trigger', 'Back / Select', 'Start', 'left stick', 'right stick',
  'D-pad up', 'D-pad down', 'D-pad left', 'D-pad right', 'Home'];
const stored = 'vantle-emu keys';

function keyName(code) {
  return code.replace(/^Key|^Digit/, '').replace(/^Arrow(.*)/, '$1 arrow').replace(/^(Shift|Control|Alt|Meta)(Left|Right)$/, '$1');
}

function bitsOf(set) {
  let bits = 0;
  for (const action of set) if (action in joypad) bits |= 1 << joypad[action];
  return bits;
}

export class Input {
  constructor(table, pad) {
    this.bindings = this.load();
    this.keysDown = new Set(); // actions held on the keyboard
    this.touched = new Map(); // pointer id -> the actions under it
    this.padHeld = new Set(); // actions held on gamepads, polled once a frame
    this.fastButton = false;
    // Pressed since the last frame: a tap that comes and goes between two frames still reaches the game.
    this.latched = new Set();
    this.rebinding = null; // { device, action, before } while waiting for a key or a pad button
    this.table = table;
    this.pad = pad;
    this.showBindings();
    this.watchTouch();
  }

  // The kept bindings, each action's checked on its own: what is missing or malformed takes the default.
  load() {
    const bindings = structuredClone(defaults);
    try {
      const saved = JSON.parse(localStorage.getItem(stored));
      for (const device of ['keyboard', 'gamepad']) {
        for (const action of actions) {
          const codes = saved?.[device]?.[action];
          const kind = device === 'keyboard' ? 'string' : 'number';
          if (Array.isArray(codes) && codes.every((code) => typeof code === kind)) bindings[device][action] = codes;
        }
      }
    } catch {
      // Unreadable or unavailable storage: the defaults serve.
    }
    return bindings;
  }

  keep() {
    try {
      localStorage.setItem(stored, JSON.stringify(this.bindings));
    } catch {
      // Storage refused: the bindings last until the page closes.
    }
  }

  resetBindings() {
    this.bindings = structuredClone(defaults);
    this.keep();
    this.showBindings();
  }

  actionOfKey(code) {
    return actions.find((action) => this.bindings.keyboard[action].includes(code));
  }

  press(action) {
    this.latched.add(action);
  }

  // The buttons for the next frame, as joypad bits; the latch is let go once the frame has them.
  takeButtons() {
    this.padHeld = this.readGamepads();
    let bits = bitsOf(this.keysDown) | bitsOf(this.padHeld) | bitsOf(this.latched);
    for (const held of this.touched.values()) bits |= bitsOf(held);
    this.latched.clear();
    return bits;
  }

  get fast() {
    return this.fastButton || this.keysDown.has('fast') || this.padHeld.has('fast');
  }

  releaseAll() {
    this.keysDown.clear();
    this.touched.clear();
    this.fastButton = false;
    this.showPressed();
  }

  // While a binding waits, Escape keeps the old one and a key is the keyboard's new one.
  rebindKey(event) {
    if (event.code === 'Escape') {
      this.finishRebinding(null);
    } else if (this.rebinding.device === 'keyboard') {
      event.preventDefault();
      this.finishRebinding(event.code);
    }
  }

  keyDown(event) {
    const action = this.actionOfKey(event.code);
    if (!action) return;
    event.preventDefault(); // no scrolling
    if (!event.repeat) this.press(action);
    this.keysDown.add(action);
  }

  keyUp(event) {
    const action = this.actionOfKey(event.code);
    if (action) this.keysDown.delete(action);
  }

  readGamepads() {
    const held = new Set();
    for (const pad of navigator.getGamepads?.() ?? []) {
      if (!pad) continue;
      pad.buttons.forEach((button, index) => {
        if (!button.pressed) return;
        if (this.rebinding?.device === 'gamepad' && !this.rebinding.before.has(index)) this.finishRebinding(index);
        for (const action of actions) if (this.bindings.gamepad[action].includes(index)) held.add(action);
      });
      const [x = 0, y = 0] = pad.axes;
      if (x < -0.5) held.add('left');
      if (x > 0.5) held.add('right');
      if (y < -0.5) held.add('up');
      if (y > 0.5) held.add('down');
    }
    return held;
  }

  // While a pad button is being chosen, the pads are read every display frame, paused or not.
  pollRebinding() {
    if (this.rebinding?.device === 'gamepad') this.readGamepads();
  }

  bindingCell(device, action) {
    return this.table.querySelector(`[data-device="${device}"][data-action="${action}"]`);
  }

  startRebinding(device, action) {
    if (this.rebinding) this.finishRebinding(null);
    const before = new Set();
    for (const pad of navigator.getGamepads?.() ?? []) pad?.buttons.forEach((b, i) => b.pressed && before.add(i));
    this.rebinding = { device, action, before };
    this.bindingCell(device, action).textContent = device === 'keyboard' ? 'press a key…' : 'press a pad button…';
  }

  finishRebinding(choice) {
    const { device, action } = this.rebinding;
    this.rebinding = null;
    if (choice !== null) {
      // A key or button serves one action only.
      for (const other of actions) this.bindings[device][other] = this.bindings[device][other].filter((c) => c !== choice);
      this.bindings[device][action] = [choice];
      this.keep();
    }
    this.showBindings();
    this.bindingCell(device, action).focus();
  }

  showBindings() {
    const body = this.table.tBodies[0];
    body.replaceChildren();
    for (const action of actions) {
      const row = body.insertRow();
      row.insertCell().textContent = actionNames[action];
      for (const device of ['keyboard', 'gamepad']) {
        const cell = document.createElement('button');
        const codes = this.bindings[device][action];
        const names = codes.map((code) => (device === 'keyboard' ? keyName(code) : padNames[code] ?? `button ${code}`));
        cell.textContent = [...new Set(names)].join(', ') || 'none';
        cell.setAttribute('aria-label', `${actionNames[action]} on the ${device}: ${cell.textContent}`);
        cell.dataset.device = device;
        cell.dataset.action = action;
        cell.onclick = () => this.startRebinding(device, action);
        row.insertCell().append(cell);
      }
    }
  }

  // Each finger holds what lies under it: on the D-pad, the direction from its centre (a diagonal holds
  // two), elsewhere the button it is on, so a thumb can roll from one button to the next.
  actionsAt(x, y) {
    const dpad = this.pad.querySelector('#dpad').getBoundingClientRect();
    const dx = x - (dpad.left + dpad.width / 2);
    const dy = y - (dpad.top + dpad.height / 2);
    const reach = dpad.width / 2;
    if (Math.abs(dx) <= reach * 1.2 && Math.abs(dy) <= reach * 1.2) {
      if (Math.hypot(dx, dy) < reach * 0.2) return [];
      const held = [];
      const lean = Math.tan(Math.PI / 8); // eight sectors of 45 degrees
      if (Math.abs(dx) > lean * Math.abs(dy)) held.push(dx > 0 ? 'right' : 'left');
      if (Math.abs(dy) > lean * Math.abs(dx)) held.push(dy > 0 ? 'down' : 'up');
      return held;
    }
    const key = document.elementFromPoint(x, y)?.closest('#pad [data-key]')?.dataset.key;
    return key ? [key] : [];
  }

  watchTouch() {
    const track = (event) => {
      const held = this.actionsAt(event.clientX, event.clientY);
      const before = this.touched.get(event.pointerId) ?? [];
      for (const action of held) if (!before.includes(action)) this.press(action);
      this.touched.set(event.pointerId, held);
      this.showPressed();
    };
    const lift = (event) => {
      this.touched.delete(event.pointerId);
      this.showPressed();
    };
    this.pad.addEventListener('pointerdown', (event) => {
      event.preventDefault(); // no focus change, text selection or emulated mouse
      event.target.setPointerCapture(event.pointerId);
      track(event);
    });
    this.pad.addEventListener('pointermove', (event) => this.touched.has(event.pointerId) && track(event));
    this.pad.addEventListener('pointerup', lift);
    this.pad.addEventListener('pointercancel', lift);
    this.pad.addEventListener('contextmenu', (event) => event.preventDefault());
    // A button pressed from the keyboard (Enter or Space on it) is a tap of its key.
    this.pad.addEventListener('click', (event) => {
      const key = event.target.closest('[data-key]')?.dataset.key;
      if (key && event.detail === 0) this.press(key);
    });
  }

  showPressed() {
    const held = new Set([...this.touched.values()].flat());
    for (const button of this.pad.querySelectorAll('[data-key]')) button.classList.toggle('held', held.has(button.dataset.key));
  }
}
