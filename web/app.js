// The page around the core: opens games, runs one frame per display frame (kept in step with the sound),
// draws them, reads the player's keys, pads and touches, and keeps each game's save RAM in the browser.
import { Input } from './input.js';
import { PageSaves, Saves, imageKey } from './saves.js';
import { Screen } from './screen.js';
import { Sound } from './sound.js';

const frameRate = 60;
const frameMs = 1000 / frameRate;
const keptReports = 500;
const persistEvery = 30; // frames: a write of the guest's reaches IndexedDB within half a second
const fastFrames = 4; // frames per display frame while fast forward is held
const screenshotScale = 4;
const settings = 'vantle-emu sound';
const corePrefix = 'vantle_libretro: '; // how the core begins a line of its own

const $ = (id) => document.getElementById(id);
const player = $('player');
const lcd = $('lcd');
const screen = new Screen(lcd);
const input = new Input($('keys'), $('pad'));
const sound = new Sound();
const touchQuery = matchMedia('(pointer: coarse)');

// The core and the first game are fetched at once, with the page's own modules.
const gameUrl = new URLSearchParams(location.search).get('game');
const compiled = WebAssembly.compileStreaming(fetch('vantle.wasm'));
const vantleModule = import('./vantle.js');
const firstGame = gameUrl ? fetchImage(gameUrl) : fetchImage('demo.pfi.gz');
firstGame.catch(() => {}); // answered where it is awaited

let core = null; // the module the running game lives in; each game gets a fresh one
let game = null; // { name, bytes, key } of the game running
let frames = 0; // since the game opened
let framesRun = 0; // since the page opened, for the speed
let pausedByPlayer = false;
let steppedSinceDraw = false;
let reports = null; // the core's lines while a load or a save's first frame is under way
let lastWrite = Promise.resolve();
let saves;

const reportLog = $('report-log');
let reportCount = 0;
function report(line) {
  reports?.push(line);
  reportLog.append(`${line}\n`);
  if (reportLog.childNodes.length > keptReports) reportLog.firstChild.remove();
  $('report-count').textContent = ++reportCount;
  // A fault stops the CPU until reset: the player needs to know the game has stopped, not only the log.
  const fault = /^--- FAULT \[([^\]]+)\] at (0x[0-9A-F]+)/.exec(line);
  if (fault && game) {
    showNotice({ fault: `The CPU stopped on a fault (${fault[1]} at ${fault[2]}), so ${game.name} has stopped. ` +
      'Reset starts it again; the report is under “Reports from the core”.' });
  }
}

function showMessage(text) {
  $('message').textContent = text;
  $('message').hidden = !text;
}

// What the player should know of the running game: its image's notice and its CPU's.
const notices = { image: '', fault: '' };
function showNotice(change) {
  Object.assign(notices, change);
  const text = [notices.image, notices.fault].filter(Boolean).join(' ');
  $('notice').textContent = text;
  $('notice').hidden = !text;
}

// An image named .gz (the demo is sent so) is unpacked here, unless the browser did it already for a server
// that marked it gzip-encoded: only what still starts with gzip's magic number is.
async function fetchImage(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`.trim());
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (!url.endsWith('.gz') || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
  const unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(unpacked).arrayBuffer());
}

async function newCore() {
  const [module, { default: createVantle }] = await Promise.all([compiled, vantleModule]);
  const fresh = await createVantle({
    print: report,
    printErr: report,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
  fresh._web_start();
  return fresh;
}

function saveRam(of = core) {
  const at = of?._web_save();
  return at ? of.HEAPU8.subarray(at, at + of._web_save_size()) : null;
}

// Stores the save RAM when the guest has changed it since the last store.
function persist() {
  if (!game || !core._web_save_changed()) return lastWrite;
  lastWrite = saves.put(game.key, saveRam().slice()).catch((error) =>
    showMessage(`The save of ${game.name} could not be stored in this browser (${error.message}): use Download save to keep it.`));
  return lastWrite;
}

// The core takes a save as the first frame begins: until then the save handed over is not known to be
// taken, and if it is refused the save RAM becomes a copy of the image's own flash.
let saveOnTrial = null; // { save, pristine } of the running game's first frame

const same = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

function coreLines(lines) {
  return lines.filter((line) => line.startsWith(corePrefix)).map((line) => line.slice(corePrefix.length));
}

// Runs a module's first frame with a save handed over: the core's reason if it refused the save.
function tryFirstFrame(of, buttons, { save, pristine }) {
  reports = [];
  of._web_run(buttons);
  const lines = coreLines(reports);
  reports = null;
  if (same(save, pristine) || !same(saveRam(of), pristine)) return null;
  return lines.join('; ') || 'its header is not that of a save image';
}

function runFrame() {
  const buttons = input.takeButtons();
  if (saveOnTrial) {
    const refused = tryFirstFrame(core, buttons, saveOnTrial);
    // The stored save stays in the browser, under a key of its own, for whoever can use it.
    if (refused) {
      saves.put(`${game.key} refused`, saveOnTrial.save);
      showMessage(`The save kept for ${game.name} was refused by the core (${refused}), so the game starts from its image; ` +
        `the refused save stays in this browser's storage as “${game.key} refused”.`);
    }
    saveOnTrial = null;
  } else {
    core._web_run(buttons);
  }
  frames++;
  framesRun++;
  steppedSinceDraw = true;
  if (sound.running && !input.fast) {
    const from = core._web_sound() / 4;
    sound.push(core.HEAPF32.slice(from, from + core._web_sound_length()));
  }
  if (frames % persistEvery === 0) persist();
}

function draw() {
  if (!steppedSinceDraw) return;
  steppedSinceDraw = false;
  const at = core._web_picture();
  screen.show(core.HEAPU8.subarray(at, at + screen.image.data.length));
}

const running = () => game && !pausedByPlayer && !document.hidden;

// The display's frames carry the clock: one frame each at 60 Hz, one every other at 120 Hz. With sound
// playing, the queue of samples moves the clock by a frame when it drifts out of its band, so the audio
// hardware paces the game over the long run without doubling or dropping frames from one to the next.
let clock = null; // { start, frames }: frame `frames` of the clock fell due at `start + frames * frameMs`
let speed = null; // where the current stretch of the speed began
function tick(now) {
  requestAnimationFrame(tick);
  input.pollRebinding();
  if (!running()) {
    clock = null;
    speed = null;
    return;
  }
  clock ??= { start: now - frameMs / 2, frames: 0 };
  if (sound.running && !input.fast) clock.start -= sound.correction() * frameMs;
  let due = Math.floor((now - clock.start) / frameMs) - clock.frames;
  if (due > frameRate / 4) {
    // A quarter second behind (a busy machine, a stalled tab): start over rather than race to catch up.
    clock = { start: now - frameMs / 2, frames: 0 };
    due = 0;
  }
  for (let i = 0; i < due * (input.fast ? fastFrames : 1); i++) runFrame();
  clock.frames += Math.max(due, 0);
  draw();
  showSpeed(now);
}

function showSpeed(now) {
  speed ??= { since: now, frames: framesRun };
  if (now - speed.since < 1000) return;
  const emulated = (framesRun - speed.frames) / frameRate;
  $('speed').textContent = `${(emulated / ((now - speed.since) / 1000)).toFixed(2)}×`;
  speed = { since: now, frames: framesRun };
}

// A module with the image loaded and, if given, the save written to its save RAM; or the reason it was
// refused.
async function prepare(name, bytes, save) {
  if (bytes.length === 0) return { failure: 'the file is empty. Choose a .pfi image, a copy of the handheld\'s flash' };
  const fresh = await newCore();
  reports = [];
  const at = fresh._malloc(bytes.length);
  fresh.HEAPU8.set(bytes, at);
  const loaded = fresh._web_load(at, bytes.length);
  fresh._free(at);
  const reasons = reports.map((line) => (line.startsWith(corePrefix) ? line.slice(corePrefix.length) : line));
  reports = null;
  if (!loaded) return { failure: reasons.join('; ') || 'the core refused it' };
  const pristine = saveRam(fresh).slice();
  if (save) saveRam(fresh).set(save);
  // The save image holds the whole flash the header declares, and the image should too.
  const declared = fresh._web_save_size();
  const short = bytes.length < declared &&
    `${name} holds ${bytes.length} bytes where its header declares ${declared}: the flash it lacks reads as erased, so the game may not run.`;
  return { core: fresh, short, trial: save && { save, pristine } };
}

function takeOver(fresh, name, bytes, key, short, trial) {
  core = fresh;
  saveOnTrial = trial;
  game = { name, bytes, key };
  frames = 0;
  steppedSinceDraw = false;
  screen.blank();
  $('game').textContent = name;
  showMessage('');
  showNotice({ image: short || '', fault: '' });
}

async function openGame(name, bytes) {
  await persist();
  const key = await imageKey(bytes);
  const { core: fresh, failure, short, trial } = await prepare(name, bytes, await saves.get(key));
  if (failure) {
    showMessage([`${name} cannot be opened: ${failure}.`, game && `${game.name} plays on.`].filter(Boolean).join(' '));
    return false;
  }
  takeOver(fresh, name, bytes, key, short, trial);
  return true;
}

async function readFile(file) {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    showMessage(`${file.name} could not be read (${error.message}). Try again, or copy the file somewhere else first.`);
    return null;
  }
}

async function openFile(file) {
  const bytes = file && (await readFile(file));
  if (bytes) await openGame(file.name, bytes);
}

// As a front end does it, the game starts again from the new save; but the save is tried in a module of
// its own first, so that the running game and the stored save stay as they were unless the core took it.
async function loadSave(file) {
  if (!file || !game) return;
  const save = await readFile(file);
  if (!save) return;
  const size = core._web_save_size();
  if (save.length !== size) {
    showMessage(`${file.name} holds ${save.length} bytes, but the save RAM of ${game.name} holds ${size}: it is not a save of this game.`);
    return;
  }
  await persist();
  const { core: fresh, failure, short, trial } = await prepare(game.name, game.bytes, save);
  if (failure) {
    showMessage(`${file.name} was not loaded: ${game.name} could not be opened again (${failure}). It plays on.`);
    return;
  }
  const refused = tryFirstFrame(fresh, 0, trial);
  if (refused) {
    showMessage(`${file.name} was not loaded: the core refused it (${refused}). ${game.name} plays on, and its stored save is kept.`);
    return;
  }
  takeOver(fresh, game.name, game.bytes, game.key, short, null);
  frames = 1;
  steppedSinceDraw = true;
  draw();
  await persist();
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000); // the download reads it after this task
}

const baseName = () => game.name.replace(/\.pfi$/i, '');

function downloadSave() {
  const save = saveRam();
  if (save) download(new Blob([save]), `${baseName()}.srm`);
}

async function screenshot() {
  if (game) download(await screen.png(screenshotScale), `${baseName()}-${frames}.png`);
}

// The room the screen has, from the layout: with touch, the pad takes the side columns in landscape and
// the space below in portrait; in full screen the player fills the display.
function fit() {
  const frame = 32; // the screen's case, 1rem on each side
  const touch = touchQuery.matches;
  let height = innerHeight * (touch ? 0.5 : 0.6);
  if (document.fullscreenElement === player || (touch && innerWidth > innerHeight)) {
    height = player.clientHeight - $('bar').offsetHeight;
  }
  screen.fit($('screen').clientWidth - frame, height - frame);
}

function startSound() {
  sound.start().then(() => ($('sound-hint').hidden = true), (error) => report(`sound: ${error.message}`));
}

function keepSound() {
  try {
    localStorage.setItem(settings, JSON.stringify({ volume: sound.volume, muted: sound.muted }));
  } catch {
    // Storage refused: the setting lasts until the page closes.
  }
}

function showSound() {
  $('mute').setAttribute('aria-pressed', sound.muted);
  $('mute').textContent = sound.muted ? 'Unmute' : 'Mute';
  $('volume').value = Math.round(sound.volume * 100);
}

function setPaused(paused) {
  pausedByPlayer = paused;
  $('pause').setAttribute('aria-pressed', paused);
  $('pause').textContent = paused ? 'Resume' : 'Pause';
  $('speed').textContent = paused ? 'paused' : '–';
  if (paused) persist();
}

// Keys belong to the game, except on a control of the page's own: there Enter and Space press it.
const onControl = (target) => target instanceof Element && target.closest('button, input, select, textarea, a, summary');

addEventListener('keydown', (event) => {
  startSound();
  if (input.rebinding) input.rebindKey(event);
  else if (!onControl(event.target)) input.keyDown(event);
});
addEventListener('keyup', (event) => input.keyUp(event));
addEventListener('blur', () => input.releaseAll());
addEventListener('pointerdown', startSound);
addEventListener('resize', fit);
document.addEventListener('fullscreenchange', fit);
touchQuery.addEventListener('change', fit);

document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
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
$('fullscreen').onclick = () => (document.fullscreenElement ? document.exitFullscreen() : player.requestFullscreen());
$('pause').onclick = () => setPaused(!pausedByPlayer);
$('reset').onclick = () => {
  core?._web_reset();
  showNotice({ fault: '' });
};
$('mute').onclick = () => {
  sound.setVolume(sound.volume, !sound.muted);
  showSound();
  keepSound();
};
$('volume').oninput = () => {
  sound.setVolume($('volume').value / 100, false);
  showSound();
  keepSound();
};
$('screenshot').onclick = screenshot;
$('notes').onclick = (event) => event.target.closest('p')?.setAttribute('hidden', '');
$('default-keys').onclick = () => input.resetBindings();
const fast = $('fast');
const holdFast = (held) => {
  input.fastButton = held;
  fast.setAttribute('aria-pressed', held);
};
fast.addEventListener('pointerdown', (event) => {
  fast.setPointerCapture(event.pointerId);
  holdFast(true);
});
for (const type of ['pointerup', 'pointercancel']) fast.addEventListener(type, () => holdFast(false));
fast.addEventListener('keydown', (event) => (event.key === 'Enter' || event.key === ' ') && holdFast(true));
fast.addEventListener('keyup', () => holdFast(false));
// After a click on a button the keys go back to the game (but for a key's binding, which waits for one);
// a keyboard user's focus stays where it was.
document.addEventListener('click', (event) => {
  if (event.detail > 0 && event.target.closest('button') && !event.target.closest('#keys')) lcd.focus({ preventScroll: true });
});

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('screen').classList.add('dragging');
});
document.addEventListener('dragleave', () => $('screen').classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  $('screen').classList.remove('dragging');
  openFile(event.dataTransfer.files[0]);
});

// For the browser tests and for anyone at the console: frame-exact control of the running game.
window.vantle = {
  get frames() { return frames; },
  get game() { return game?.name; },
  get sound() { return { sent: sound.sent, played: sound.played, running: sound.running }; },
  get screen() { return { scale: screen.scale, x: screen.x, y: screen.y }; },
  pause() { setPaused(true); },
  resume() { setPaused(false); },
  restart() { return openGame(game.name, game.bytes); },
  step(count) {
    for (let i = 0; i < count; i++) runFrame();
    draw();
    persist();
  },
};

try {
  const kept = JSON.parse(localStorage.getItem(settings));
  if (kept?.volume >= 0 && kept.volume <= 1) sound.setVolume(kept.volume, kept.muted === true);
} catch {
  // No storage: full volume.
}
showSound();
fit();
lcd.focus({ preventScroll: true });
navigator.serviceWorker?.register('sw.js').catch((error) => report(`offline use: ${error.message}`));

async function start() {
  try {
    saves = await Saves.open();
  } catch (error) {
    saves = new PageSaves();
    showMessage(`This browser's storage (IndexedDB) could not be opened (${error?.message ?? error}), so saves last only ` +
      'while this page is open: use Download save to keep one.');
  }
  try {
    await Promise.all([compiled, vantleModule]);
  } catch (error) {
    showMessage(`The emulator could not be loaded (${error?.message ?? error}). Check the connection and reload the page.`);
    return;
  }
  const storageMessage = $('message').textContent;
  let fetchFailure = null;
  const bytes = await firstGame.catch((error) => {
    fetchFailure = `${gameUrl} could not be fetched (${error.message}); a server elsewhere must allow this page's origin.`;
  });
  const name = gameUrl ? decodeURIComponent(new URL(gameUrl, location.href).pathname.split('/').pop()) || 'game.pfi' : 'demo.pfi';
  if (!bytes || !(await openGame(name, bytes))) {
    const failure = fetchFailure ?? $('message').textContent;
    await openGame('demo.pfi', await fetchImage('demo.pfi.gz'));
    showMessage(`${failure} The demo plays instead.`);
  } else if (storageMessage) {
    showMessage(storageMessage);
  }
  requestAnimationFrame(tick);
  document.body.dataset.ready = '';
}
start();
