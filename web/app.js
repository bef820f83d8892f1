// The page around the core: opens games, runs frames at the pace of the sound, draws them, reads the keys
// and gamepads, and keeps each game's save RAM in the browser.
import createVantle from './vantle.js';
import { Saves, imageKey } from './saves.js';
import { Sound } from './sound.js';

const width = 128;
const height = 88;
const frameRate = 60;
const keptReports = 500;
const persistEvery = 30; // frames: a write of the guest's reaches IndexedDB within half a second

const $ = (id) => document.getElementById(id);
const lcd = $('lcd');
const lcdContext = lcd.getContext('2d');
const screen = $('screen');
const picture = new ImageData(width, height);

// The handheld's buttons as the core's joypad ids.
const button = { b: 0, select: 2, start: 3, up: 4, down: 5, left: 6, right: 7, a: 8 };
const keyboard = {
  ArrowUp: button.up, ArrowDown: button.down, ArrowLeft: button.left, ArrowRight: button.right,
  KeyZ: button.a, KeyX: button.b, Enter: button.start, ShiftLeft: button.select, ShiftRight: button.select,
};
// The standard gamepad layout's button indices.
const gamepad = [[0, button.a], [1, button.b], [8, button.select], [9, button.start],
  [12, button.up], [13, button.down], [14, button.left], [15, button.right]];

let keysHeld = 0;
let game = null; // { name, bytes, key } of the game running
let frames = 0; // since the game opened
let framesRun = 0; // since the page opened, for the speed
let paused = false;
let loadReports = null; // the core's lines while a load is under way
let lastWrite = Promise.resolve();

const reportLog = $('report-log');
let reportCount = 0;
function report(line) {
  loadReports?.push(line);
  reportLog.append(`${line}\n`);
  if (reportLog.childNodes.length > keptReports) reportLog.firstChild.remove();
  $('report-count').textContent = ++reportCount;
}

const core = await createVantle({ print: report, printErr: report });
core._web_start();
const saves = await Saves.open();
const sound = new Sound(topUpSound);

function showMessage(text) {
  $('message').textContent = text;
  $('message').hidden = !text;
}

function gamepadButtons() {
  let held = 0;
  for (const pad of navigator.getGamepads?.() ?? []) {
    if (!pad) continue;
    for (const [index, id] of gamepad) if (pad.buttons[index]?.pressed) held |= 1 << id;
    const [x = 0, y = 0] = pad.axes;
    if (x < -0.5) held |= 1 << button.left;
    if (x > 0.5) held |= 1 << button.right;
    if (y < -0.5) held |= 1 << button.up;
    if (y > 0.5) held |= 1 << button.down;
  }
  return held;
}

function saveRam() {
  const at = core._web_save();
  return at ? core.HEAPU8.subarray(at, at + core._web_save_size()) : null;
}

// Stores the save RAM when the guest has changed it since the last store.
function persist() {
  if (!game || !core._web_save_changed()) return lastWrite;
  lastWrite = saves.put(game.key, saveRam().slice());
  return lastWrite;
}

function runFrame() {
  core._web_run(keysHeld | gamepadButtons());
  frames++;
  framesRun++;
  picture.data.set(core.HEAPU8.subarray(core._web_picture(), core._web_picture() + picture.data.length));
  lcdContext.putImageData(picture, 0, 0);
  if (sound.running) {
    const from = core._web_sound() / 4;
    sound.push(core.HEAPF32.slice(from, from + core._web_sound_length()));
  }
  if (frames % persistEvery === 0) persist();
}

// With sound playing, the worklet's reports are the clock: each tops the queue up with whole frames.
function topUpSound() {
  if (paused || !game) return;
  while (sound.wantsMore()) runFrame();
}

// Until the sound starts, and if it cannot, the display's frames carry a wall clock.
let clock = { start: 0, frames: 0 };
let speed = null; // where the current second of the speed began
function tick(now) {
  requestAnimationFrame(tick);
  speed ??= { since: now, frames: framesRun };
  if (now - speed.since >= 1000) {
    const emulated = (framesRun - speed.frames) / frameRate;
    $('speed').textContent = paused ? '–' : `${(emulated / ((now - speed.since) / 1000)).toFixed(2)}×`;
    speed = { since: now, frames: framesRun };
  }
  if (paused || !game || sound.running) {
    clock = { start: now, frames: 0 };
    return;
  }
  let due = Math.floor(((now - clock.start) * frameRate) / 1000) - clock.frames;
  if (due > frameRate / 4) {
    // A quarter second behind (a busy machine, a stalled tab): start over rather than race to catch up.
    clock = { start: now, frames: 0 };
    due = 1;
  }
  for (; due > 0; due--, clock.frames++) runFrame();
}

// Loads an image into the core, with a save to start from; a refused image leaves the running game as it
// was, and the core's reasons are returned.
function load(bytes, save) {
  loadReports = [];
  const at = core._malloc(bytes.length);
  core.HEAPU8.set(bytes, at);
  const loaded = core._web_load(at, bytes.length);
  core._free(at);
  const reasons = loadReports.map((line) => line.replace(/^vantle_libretro: /, ''));
  loadReports = null;
  if (!loaded) return reasons.join('; ') || 'the core refused it';
  if (save) saveRam().set(save);
  frames = 0;
  return null;
}

async function openGame(name, bytes) {
  await persist();
  const key = await imageKey(bytes);
  const stored = await saves.get(key);
  const failure = load(bytes, stored);
  if (failure) {
    showMessage([`${name} cannot be opened: ${failure}.`, game && `${game.name} plays on.`].filter(Boolean).join(' '));
    return false;
  }
  game = { name, bytes, key };
  $('game').textContent = name;
  showMessage('');
  return true;
}

async function openFile(file) {
  if (file) await openGame(file.name, new Uint8Array(await file.arrayBuffer()));
}

async function loadSave(file) {
  if (!file || !game) return;
  const save = new Uint8Array(await file.arrayBuffer());
  const size = core._web_save_size();
  if (save.length !== size) {
    showMessage(`${file.name} holds ${save.length} bytes, but the save RAM of ${game.name} holds ${size}.`);
    return;
  }
  // As a front end does it: the game starts again from the new save.
  load(game.bytes, save);
  showMessage('');
  await persist();
}

function downloadSave() {
  const save = saveRam();
  if (!save) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([save]));
  link.download = `${game.name.replace(/\.pfi$/i, '')}.srm`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000); // the download reads it after this task
}

// Whole multiples of the LCD's pixels on the device's own pixels keep every pixel the same size.
function fit() {
  const padding = 32; // the screen's frame, both sides
  const full = document.fullscreenElement === screen;
  const room = [screen.clientWidth - padding, (full ? screen.clientHeight : innerHeight * 0.6) - padding];
  const scale = Math.max(1, Math.floor(Math.min((room[0] * devicePixelRatio) / width, (room[1] * devicePixelRatio) / height)));
  lcd.style.width = `${(width * scale) / devicePixelRatio}px`;
  lcd.style.height = `${(height * scale) / devicePixelRatio}px`;
}

function startSound() {
  sound.start().then(() => ($('sound-hint').hidden = true), (error) => report(`sound: ${error.message}`));
}

addEventListener('keydown', (event) => {
  startSound();
  if (!(event.code in keyboard)) return;
  event.preventDefault(); // no scrolling, and Enter does not press the focused button
  keysHeld |= 1 << keyboard[event.code];
});
addEventListener('keyup', (event) => {
  if (event.code in keyboard) keysHeld &= ~(1 << keyboard[event.code]);
});
addEventListener('blur', () => (keysHeld = 0));
addEventListener('pointerdown', startSound);
addEventListener('resize', fit);
document.addEventListener('fullscreenchange', fit);

document.addEventListener('visibilitychange', () => {
  paused = document.hidden;
  if (paused) {
    persist();
    sound.suspend();
  } else {
    sound.resume();
  }
});
addEventListener('pagehide', persist);

$('open').onclick = () => $('open-file').click();
$('open-file').onchange = (event) => openFile(event.target.files[0]).finally(() => (event.target.value = ''));
$('load-save').onclick = () => $('save-file').click();
$('save-file').onchange = (event) => loadSave(event.target.files[0]).finally(() => (event.target.value = ''));
$('download-save').onclick = downloadSave;
$('fullscreen').onclick = () => screen.requestFullscreen();
for (const control of document.querySelectorAll('button')) {
  control.addEventListener('click', () => lcd.focus({ preventScroll: true }));
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  screen.classList.add('dragging');
});
document.addEventListener('dragleave', () => screen.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  screen.classList.remove('dragging');
  openFile(event.dataTransfer.files[0]);
});

// For the browser tests and for anyone at the console: frame-exact control of the running game.
window.vantle = {
  get frames() { return frames; },
  get game() { return game?.name; },
  get sound() { return { sent: sound.sent, played: sound.played, running: sound.running }; },
  pause() { paused = true; },
  resume() { paused = document.hidden; },
  restart() { return openGame(game.name, game.bytes); },
  step(count) {
    for (let i = 0; i < count; i++) runFrame();
    persist();
  },
};

fit();
lcd.focus({ preventScroll: true });
const demo = await fetch('demo.pfi');
await openGame('demo.pfi', new Uint8Array(await demo.arrayBuffer()));
requestAnimationFrame(tick);
document.body.dataset.ready = '';
