// The page in headless Chromium, checked against the native core: what a visitor sees, presses, hears
// and keeps. Needs scripts/web --build (build-web/page) and the native build (build/vantle-run,
// build/vantle-asm).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { chromium } from 'playwright-core';

const root = path.resolve(import.meta.dirname, '../..');
const pageDir = path.join(root, 'build-web/page');
const demo = path.join(root, 'build/examples/demo.pfi');
const scratch = mkdtempSync(path.join(tmpdir(), 'vantle-web-'));
const demoPresses = readFileSync(path.join(root, 'examples/demo_play.txt'), 'utf8').split('\n').filter(Boolean);

// The flags this machine's Chromium needs: no sandbox as root, no GPU, and nothing that calls out.
const chromiumFlags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

let server;
let url;
let browser;
let contexts = []; // each test's, closed after it so that no page plays on behind the next test

before(async () => {
  server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', pageDir, '0'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  url = await new Promise((resolve, reject) => {
    server.stdout.on('data', (text) => {
      const port = /port (\d+)/.exec(text)?.[1];
      if (port) resolve(`http://127.0.0.1:${port}/`);
    });
    server.on('exit', () => reject(new Error('the page server stopped')));
  });
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumFlags });
});

afterEach(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  contexts = [];
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(scratch, { recursive: true, force: true });
});

function assemble(name, sources) {
  const image = path.join(scratch, name);
  execFileSync(path.join(root, 'build/vantle-asm'), [...sources.map((s) => path.join(root, s)), '-o', image]);
  return image;
}

// The native core through vantle-run: its last picture (PNG), save RAM and speed.
function runNative(image, frames, { presses = [], save } = {}) {
  const png = path.join(scratch, 'native.png');
  const srm = path.join(scratch, 'native.srm');
  rmSync(srm, { force: true });
  if (save) copyFileSync(save, srm);
  const args = [image, '--frames', String(frames), '--png', png, '--save', srm];
  for (const press of presses) args.push('--press', press);
  const out = execFileSync(path.join(root, 'build/vantle-run'), args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return { png: readFileSync(png), save: readFileSync(srm), seconds: Number(/host ([\d.]+) s/.exec(out)[1]) };
}

// A browser context of the test's own starts with an empty IndexedDB.
async function newContext() {
  const context = await browser.newContext();
  contexts.push(context);
  return context;
}

async function openPage(context) {
  const page = await (context ?? (await newContext())).newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  await page.waitForSelector('body[data-ready]');
  return page;
}

async function restartPaused(page) {
  await page.evaluate(() => {
    vantle.pause();
    return vantle.restart();
  });
}

const framesNow = (page) => page.evaluate(() => vantle.frames);

// The canvas's pixels against a native PNG, decoded by the browser: the count of pixels that differ, and
// the count of distinct colours on the canvas.
function compareWithPng(page, png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const native = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    native.drawImage(bitmap, 0, 0);
    const expected = new Uint32Array(native.getImageData(0, 0, 128, 88).data.buffer);
    const shown = new Uint32Array(document.getElementById('lcd').getContext('2d').getImageData(0, 0, 128, 88).data.buffer);
    return { differing: shown.filter((pixel, i) => pixel !== expected[i]).length, colours: new Set(shown).size };
  }, png.toString('base64'));
}

// Presses as vantle-run takes them (BUTTON@FRAME or BUTTON@FIRST-LAST, frames from 1), held through
// `hold` (given the buttons down for the next stretch of frames) while the page runs the frames.
async function play(page, presses, frames, hold = holdOnKeyboard(page)) {
  const spans = presses.map((press) => {
    const [button, range] = press.split('@');
    const [first, last = first] = range.split('-').map(Number);
    return { button, first, last };
  });
  const buttonsAt = (frame) => spans.filter((s) => s.first <= frame && frame <= s.last).map((s) => s.button);
  for (let frame = 1; frame <= frames;) {
    const down = buttonsAt(frame);
    await hold(down);
    let next = frame + 1;
    while (next <= frames && buttonsAt(next).join() === down.join()) next++;
    await page.evaluate((count) => vantle.step(count), next - frame);
    frame = next;
  }
  await hold([]);
}

const keyFor = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', a: 'z', b: 'x', start: 'Enter', select: 'Shift' };
function holdOnKeyboard(page) {
  let held = [];
  return async (buttons) => {
    const keys = buttons.map((button) => keyFor[button]);
    for (const key of held) if (!keys.includes(key)) await page.keyboard.up(key);
    for (const key of keys) if (!held.includes(key)) await page.keyboard.down(key);
    held = keys;
  };
}

// A standard-layout gamepad that the page finds in place of the Gamepad API's own.
const padIndex = { a: 0, b: 1, select: 8, start: 9, up: 12, down: 13, left: 14, right: 15 };
function fakeGamepad() {
  window.padPressed = [];
  navigator.getGamepads = () => [{ axes: [0, 0], buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: window.padPressed.includes(i) })) }];
}
const holdOnGamepad = (page) => (buttons) => page.evaluate((pressed) => (window.padPressed = pressed), buttons.map((b) => padIndex[b]));

async function downloadSave(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-save')]);
  return readFileSync(await download.path());
}

test('the page opens playing the demo, with its picture scaled by a whole number', async () => {
  const page = await openPage();
  assert.equal(await page.evaluate(() => vantle.game), 'demo.pfi');
  // Before any sound, the display's frames pace the game.
  await page.waitForFunction((frames) => vantle.frames >= frames, (await framesNow(page)) + 30);
  const scale = await page.evaluate(() => (document.getElementById('lcd').getBoundingClientRect().width * devicePixelRatio) / 128);
  assert.ok(Number.isInteger(scale) && scale >= 2, `scale ${scale}`);
  assert.match(await page.textContent('#report-log'), /^Loaded PFI blob: flash=0x80000 bytes/);
  assert.equal(await page.isVisible('#message'), false);
  // A serve, for the README's picture of the page: the ball in play, and the speed once sound paces it.
  await page.keyboard.press('z');
  await page.waitForTimeout(1200);
  await page.setViewportSize({ width: 760, height: 720 });
  await page.screenshot({ path: path.join(root, 'build-web/screenshot.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
});

test('the canvas shows the native core\'s picture, frame for frame', async () => {
  const page = await openPage();
  await restartPaused(page);
  await page.evaluate(() => vantle.step(150));
  const { differing, colours } = await compareWithPng(page, runNative(demo, 150).png);
  assert.equal(differing, 0);
  assert.ok(colours >= 3, `${colours} colours`);
});

test('keys and gamepad buttons reach the game as the native core\'s buttons do', async () => {
  const presses = ['select@61-64', 'right@70-100', 'down@105'];
  const pressed = runNative(demo, 120, { presses }).png;
  const context = await newContext();
  await context.addInitScript(fakeGamepad);
  const page = await openPage(context);
  await page.setViewportSize({ width: 640, height: 400 }); // short enough for the page to scroll
  for (const hold of [holdOnKeyboard(page), holdOnGamepad(page)]) {
    await restartPaused(page);
    await play(page, presses, 120, hold);
    assert.equal((await compareWithPng(page, pressed)).differing, 0);
  }
  assert.equal(await page.evaluate(() => scrollY), 0, 'the arrow keys scrolled the page');
  assert.notEqual((await compareWithPng(page, runNative(demo, 120).png)).differing, 0, 'the presses left the picture as it was');
});

// A display refreshing at 120 Hz, for a page that must play at 60 frames a second all the same.
function display120Hz() {
  window.requestAnimationFrame = (callback) => setTimeout(() => callback(performance.now()), 1000 / 120);
}

test('on a 120 Hz display the game runs at 60 frames a second, and once a click lets sound flow its clock paces the frames', async () => {
  const context = await newContext();
  await context.addInitScript(display120Hz);
  const page = await openPage(context);
  const sample = () => page.evaluate(() => ({ frames: vantle.frames, ...vantle.sound }));
  let start = await sample();
  await page.waitForTimeout(2000);
  const before = (await sample()).frames - start.frames;
  assert.ok(before > 90 && before < 150, `${before} frames in 2 s before any sound`);

  await page.click('#lcd');
  await page.waitForFunction(() => vantle.sound.played > 8000);
  assert.equal(await page.isVisible('#sound-hint'), false);
  start = await sample();
  await page.waitForTimeout(2000);
  const end = await sample();
  const played = end.played - start.played;
  assert.ok(played > 32000, `${played} samples played in 2 s`);
  // Every frame brings 533⅓ samples; the frames run match the samples played, give or take the queue.
  const drift = Math.abs(((end.frames - start.frames) * 32000) / 60 - played);
  assert.ok(drift < 2700, `frames and samples drift by ${drift} samples`);
});

test('what the guest writes survives a reload at once, and downloads as the native save file', async () => {
  const expected = runNative(demo, 600, { presses: demoPresses }).save;
  const best = expected.readUInt16LE(40 + 0x7f000);
  assert.equal(best ^ expected.readUInt16LE(42 + 0x7f000), 0xffff, 'the native run saved no best score');
  const context = await newContext();
  const page = await openPage(context);
  await restartPaused(page);
  await play(page, demoPresses, 600);
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  assert.ok((await downloadSave(page)).equals(expected));
});

test('a loaded save restarts the game from it and stays for the next visit', async () => {
  const save = runNative(demo, 600, { presses: demoPresses }).save;
  const savePath = path.join(scratch, 'played.srm');
  writeFileSync(savePath, save);
  const context = await newContext();
  const page = await openPage(context);
  await page.evaluate(() => vantle.pause());
  await page.setInputFiles('#save-file', savePath);
  await page.waitForFunction(() => vantle.frames === 0);
  await page.evaluate(() => vantle.step(60));
  assert.equal((await compareWithPng(page, runNative(demo, 60, { save: savePath }).png)).differing, 0);
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  assert.ok((await downloadSave(page)).equals(save));
});

test('a file that is not an image gets the core\'s reason while the demo plays on', async () => {
  const page = await openPage();
  await page.setInputFiles('#open-file', { name: 'notes.pfi', mimeType: 'application/octet-stream', buffer: Buffer.from('hello\n') });
  await page.waitForSelector('#message:not([hidden])');
  assert.equal(await page.textContent('#message'),
    'notes.pfi cannot be opened: PFI header parse failed: pfi_blob: blob too short to read header (6 < 40). demo.pfi plays on.');
  assert.equal(await page.evaluate(() => vantle.game), 'demo.pfi');
  // The demo still answers: SELECT changes its background.
  const picture = () => page.evaluate(() => document.getElementById('lcd').toDataURL());
  const before = await picture();
  await page.keyboard.down('Shift');
  await page.waitForFunction((frames) => vantle.frames >= frames, (await framesNow(page)) + 5);
  await page.keyboard.up('Shift');
  assert.notEqual(await picture(), before);
  assert.deepEqual(page.errors, []);
});

test('a second game dropped on the screen takes over, and what the first one wrote is kept', async () => {
  const expected = runNative(demo, 600, { presses: demoPresses }).save;
  const second = readFileSync(assemble('cpu_bound.pfi', ['bench/guests/cpu_bound.s']));
  const page = await openPage();
  await restartPaused(page);
  await play(page, demoPresses, 600);
  await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const drop = new DataTransfer();
    drop.items.add(new File([bytes], 'cpu_bound.pfi'));
    const event = new DragEvent('drop', { dataTransfer: drop, bubbles: true, cancelable: true });
    document.getElementById('screen').dispatchEvent(event);
  }, second.toString('base64'));
  await page.waitForFunction(() => vantle.game === 'cpu_bound.pfi');
  assert.equal(await page.textContent('#game'), 'cpu_bound.pfi');
  await page.evaluate(() => vantle.resume());
  await page.waitForFunction(() => vantle.frames > 10);
  await page.setInputFiles('#open-file', demo);
  await page.waitForFunction(() => vantle.game === 'demo.pfi');
  assert.ok((await downloadSave(page)).equals(expected));
  assert.deepEqual(page.errors, []);
});

// Not a check of speed so much as a measurement: the same frames through the page in Chromium and
// through vantle-run, alternating, best of five each. The page must keep up with real time.
test('benchmark: the page in Chromium against the native core', async (t) => {
  const frames = 1800;
  const guests = { 'demo.pfi': demo, 'cpu_bound.pfi': assemble('cpu_bound.pfi', ['bench/guests/cpu_bound.s']) };
  const page = await openPage();
  for (const [name, image] of Object.entries(guests)) {
    await page.evaluate(() => vantle.pause());
    await page.setInputFiles('#open-file', image);
    await page.waitForFunction((game) => vantle.game === game, name);
    let native = Infinity;
    let browserSeconds = Infinity;
    for (let round = 0; round < 5; round++) {
      native = Math.min(native, runNative(image, frames).seconds);
      await page.evaluate(() => vantle.restart());
      const ms = await page.evaluate((count) => {
        const start = performance.now();
        vantle.step(count);
        return performance.now() - start;
      }, frames);
      browserSeconds = Math.min(browserSeconds, ms / 1000);
    }
    const realTime = (seconds) => (frames / 60 / seconds).toFixed(0);
    t.diagnostic(`${name}: ${frames} frames in ${browserSeconds.toFixed(3)} s in Chromium (${realTime(browserSeconds)}× real time), ` +
      `${native.toFixed(3)} s native (${realTime(native)}×): Chromium takes ${(browserSeconds / native).toFixed(2)}× the native time`);
    assert.ok(browserSeconds < frames / 60, `${name} runs slower than real time in Chromium`);
  }
});
