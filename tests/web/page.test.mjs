// The page in headless Chromium, checked against the native core: what a visitor sees, presses, hears
// and keeps. Needs scripts/web --build (build-web/page) and the native build (build/vantle-run,
// build/vantle-asm).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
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
// Where the first test and the phone's leave the README's pictures of the page, when asked to.
const screenshots = process.env.VANTLE_WEB_SCREENSHOTS;

// The flags this machine's Chromium needs: no sandbox as root, no GPU, and nothing that calls out.
const chromiumFlags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

let server;
let url;
let browser;
let contexts = []; // each test's, closed after it so that no page plays on behind the next test

// The page's folder served on a free port of 127.0.0.1: the server's process and its URL.
async function serve() {
  const child = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', pageDir, '0'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    child.stdout.on('data', (text) => {
      const port = /port (\d+)/.exec(text)?.[1];
      if (port) resolve(`http://127.0.0.1:${port}/`);
    });
    child.on('exit', () => reject(new Error('the page server stopped')));
  });
  return { child, url: address };
}

const launch = (args = []) => chromium.launch({ executablePath: '/usr/bin/chromium', args: [...chromiumFlags, ...args] });

before(async () => {
  ({ child: server, url } = await serve());
  browser = await launch();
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

// A browser context of the test's own starts with an empty IndexedDB and no service worker.
async function newContext(options) {
  const context = await browser.newContext(options);
  contexts.push(context);
  return context;
}

async function openPage(context, address = url) {
  const page = await (context ?? (await newContext())).newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(address);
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

// The picture on the screen, one value per LCD pixel, read at the middle of each pixel's square on the
// canvas.
function shownPicture() {
  const canvas = document.getElementById('lcd');
  const { scale, x, y } = vantle.screen;
  const shown = new Uint32Array(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.buffer);
  return Array.from({ length: 128 * 88 }, (_, i) => {
    const [column, row] = [i % 128, Math.floor(i / 128)];
    return shown[(y + row * scale + (scale >> 1)) * canvas.width + x + column * scale + (scale >> 1)];
  });
}

// Decodes a PNG in the browser, without colour conversion, into its 32-bit RGBA pixels.
async function decodePng(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
  context.drawImage(bitmap, 0, 0);
  return { width: bitmap.width, height: bitmap.height, pixels: new Uint32Array(context.getImageData(0, 0, bitmap.width, bitmap.height).data.buffer) };
}

// The screen's picture against a native PNG: the count of pixels that differ, and the count of distinct
// colours shown.
async function compareWithPng(page, png) {
  await page.evaluate(`window.shownPicture = ${shownPicture}; window.decodePng = ${decodePng}`);
  return page.evaluate(async (base64) => {
    const expected = (await decodePng(base64)).pixels;
    const shown = shownPicture();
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
function holdOnKeyboard(page, keyOf = keyFor) {
  let held = [];
  return async (buttons) => {
    const keys = buttons.map((button) => keyOf[button]);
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
const holdOnGamepad = (page, indexOf = padIndex) => (buttons) => page.evaluate((pressed) => (window.padPressed = pressed), buttons.map((b) => indexOf[b]));

// The touch pad's buttons by their accessible names, as a screen reader finds them.
const padName = { up: 'up', down: 'down', left: 'left', right: 'right', a: 'A', b: 'B', start: 'START', select: 'SELECT' };
const padButton = (page, button) => page.getByRole('button', { name: padName[button], exact: true });

// One finger on the middle of each button held, through the DevTools protocol as a touchscreen sends them.
function holdOnTouch(page) {
  let session;
  let held = [];
  return async (buttons) => {
    session ??= await page.context().newCDPSession(page);
    const points = [];
    for (const button of buttons) {
      const box = await padButton(page, button).boundingBox();
      points.push({ x: box.x + box.width / 2, y: box.y + box.height / 2, id: Object.keys(padName).indexOf(button) });
    }
    const type = points.length === 0 ? 'touchEnd' : buttons.some((b) => !held.includes(b)) ? 'touchStart' : 'touchMove';
    if (points.length || held.length) await session.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    held = buttons;
  };
}

// Records, after each of the page's display frames, its time and how many frames the game has run.
function recordDisplayFrames() {
  const request = window.requestAnimationFrame.bind(window);
  window.displayFrames = [];
  window.requestAnimationFrame = (callback) => request((now) => {
    callback(now);
    if (window.vantle) window.displayFrames.push([now, window.vantle.frames]);
  });
}

// Over the next `count` display frames: how many frames each added, and how many refreshes of the
// display it stood for (more than one where the browser itself skipped one).
async function framesPerDisplayFrame(page, count) {
  await page.evaluate(() => (window.displayFrames = []));
  // Polled by a timer: a poll on the display's frames would count among them.
  await page.waitForFunction((n) => window.displayFrames.length > n, count, { polling: 100 });
  const seen = (await page.evaluate(() => window.displayFrames)).slice(0, count + 1);
  const gaps = seen.slice(1).map(([now], i) => now - seen[i][0]);
  const refresh = gaps.toSorted((a, b) => a - b)[gaps.length >> 1];
  return seen.slice(1).map(([, frames], i) => ({ frames: frames - seen[i][1], refreshes: Math.round(gaps[i] / refresh) }));
}

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const textOf = (page, selector) => page.locator(selector).textContent();

async function downloadSave(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-save')]);
  return readFileSync(await download.path());
}

test('the page opens playing the demo, with its picture scaled by a whole number', async () => {
  const page = await openPage();
  assert.equal(await page.evaluate(() => vantle.game), 'demo.pfi');
  // Before any sound, the display's frames pace the game.
  await page.waitForFunction((frames) => vantle.frames >= frames, (await framesNow(page)) + 30);
  const { scale } = await page.evaluate(() => vantle.screen);
  assert.ok(scale >= 2, `scale ${scale}`);
  assert.match(await page.textContent('#report-log'), /^Loaded PFI blob: flash=0x80000 bytes/);
  assert.equal(await page.isVisible('#message'), false);
  if (screenshots) {
    // For the README's picture of the page: the ball in play, and the speed once sound paces it. B twice
    // (the demo's sound off and on) starts the page's sound a second before the serve, since the first
    // second of sound has its queue to fill.
    await page.keyboard.press('x');
    await page.keyboard.press('x');
    await page.waitForTimeout(1000);
    await page.keyboard.press('z');
    await page.waitForTimeout(1200);
    await page.setViewportSize({ width: 760, height: 720 });
    await page.screenshot({ path: path.join(screenshots, 'web-page.png'), fullPage: true });
  }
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
  // A click on one of the page's buttons gives the keys back to the game.
  await page.click('#default-keys');
  await page.evaluate(() => scrollTo(0, 0)); // the click scrolled to the button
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
  // The core takes a save as the first frame begins: the page shows that frame once it has.
  await page.waitForFunction(() => vantle.frames === 1);
  await page.evaluate(() => vantle.step(59));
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

test('a second game dropped on the screen takes over, with its own picture only, and what the first one wrote is kept', async () => {
  const expected = runNative(demo, 600, { presses: demoPresses }).save;
  const secondImage = assemble('cpu_bound.pfi', ['bench/guests/cpu_bound.s']);
  const second = readFileSync(secondImage);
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
  // The guest computes and never draws: its screen stays blank, as the native core's does.
  await page.evaluate(() => vantle.step(10));
  assert.equal((await compareWithPng(page, runNative(secondImage, 10).png)).differing, 0, 'the demo\'s picture stayed');
  await page.evaluate(() => vantle.resume());
  await page.waitForFunction(() => vantle.frames > 10);
  await page.setInputFiles('#open-file', demo);
  await page.waitForFunction(() => vantle.game === 'demo.pfi');
  assert.ok((await downloadSave(page)).equals(expected));
  assert.deepEqual(page.errors, []);
});

test('on a phone, held upright or on its side, the touch pad plays the demo as the native core does, with two fingers at once', async () => {
  // Right held while A serves: a direction and a button at once.
  const presses = ['select@61-64', 'right@70-100', 'a@75-80', 'down@105'];
  const expected = runNative(demo, 120, { presses }).png;
  // A phone upright and on its side, and a small one.
  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }, { width: 320, height: 568 }]) {
    const page = await openPage(await newContext({ ...phone, viewport }));
    // Every key thumb-sized, on the display and off the screen, in the page and in full screen.
    const checkLayout = async (how) => {
      const screen = await page.locator('#lcd').boundingBox();
      for (const button of Object.keys(padName)) {
        const box = await padButton(page, button).boundingBox();
        const where = `${padName[button]} at ${viewport.width}×${viewport.height} ${how}`;
        assert.ok(box.width >= 44 && box.height >= 44, `${where} is ${box.width}×${box.height}, too small for a thumb`);
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height, `${where} is off the display`);
        const apart = box.x >= screen.x + screen.width || box.x + box.width <= screen.x || box.y >= screen.y + screen.height || box.y + box.height <= screen.y;
        assert.ok(apart, `${where} covers the screen`);
      }
      return (await page.evaluate(() => vantle.screen)).scale;
    };
    const scale = await checkLayout('in the page');
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement);
    await page.waitForFunction(() => new Promise(requestAnimationFrame).then(() => true)); // laid out again
    assert.ok((await checkLayout('in full screen')) >= scale, 'full screen made the screen smaller');
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => !document.fullscreenElement);
    await restartPaused(page);
    await play(page, presses, 120, holdOnTouch(page));
    assert.equal((await compareWithPng(page, expected)).differing, 0, `at ${viewport.width}×${viewport.height}`);
    if (screenshots && viewport.width === 390) {
      // For the README: the phone held upright, playing, with the speed shown.
      await page.evaluate(() => vantle.resume());
      await page.waitForTimeout(2200); // the second second's speed: the first has the sound's queue to fill
      await page.screenshot({ path: path.join(screenshots, 'web-phone.png'), scale: 'css' });
    }
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]), [0, 0, 1], 'the touches scrolled or zoomed the page');
    assert.deepEqual(page.errors, []);
  }
});

test('a tap shorter than a frame still reaches the game, from a key and from the touch pad', async () => {
  const expected = runNative(demo, 120, { presses: ['select@61'] }).png;
  const page = await openPage(await newContext(phone));
  const taps = [() => page.keyboard.press('Shift'), async () => {
    const hold = holdOnTouch(page);
    await hold(['select']);
    await hold([]);
  }];
  for (const tap of taps) {
    await restartPaused(page);
    await page.evaluate(() => vantle.step(60));
    await tap();
    await page.evaluate(() => vantle.step(60));
    assert.equal((await compareWithPng(page, expected)).differing, 0);
  }
});

test('the screen is an exact whole-number scale of the LCD in device pixels at device scale factors 1, 1.25, 1.5, 2 and 3', async () => {
  const expected = runNative(demo, 150).png;
  for (const factor of [1, 1.25, 1.5, 2, 3]) {
    const scaled = await launch([`--force-device-scale-factor=${factor}`, '--window-size=900,900']);
    try {
      const page = await (await scaled.newContext({ viewport: null })).newPage();
      await page.goto(url);
      await page.waitForSelector('body[data-ready]');
      await restartPaused(page);
      await page.evaluate(() => vantle.step(150));
      assert.equal((await compareWithPng(page, expected)).differing, 0);
      const shot = await page.locator('#screen').screenshot({ scale: 'device' });
      // Every LCD pixel is a square of `scale` device pixels, within a few pixels of where the layout puts
      // the canvas (the screenshot's clip is rounded on its own).
      const result = await page.evaluate(async (base64) => {
        const { width, pixels } = await decodePng(base64);
        const picture = shownPicture();
        const { scale, x, y } = vantle.screen;
        const [canvas, box] = [lcd.getBoundingClientRect(), document.getElementById('screen').getBoundingClientRect()];
        const left = Math.round((canvas.left - box.left) * devicePixelRatio) + x;
        const top = Math.round((canvas.top - box.top) * devicePixelRatio) + y;
        const exactAt = (dx, dy) => {
          for (let j = 0; j < 88 * scale; j++) {
            for (let i = 0; i < 128 * scale; i++) {
              if (pixels[(top + dy + j) * width + left + dx + i] !== picture[Math.floor(j / scale) * 128 + Math.floor(i / scale)]) return false;
            }
          }
          return true;
        };
        const near = [-3, -2, -1, 0, 1, 2, 3];
        const offsets = near.flatMap((dy) => near.map((dx) => [dx, dy]));
        return { scale, ratio: devicePixelRatio, exact: offsets.some(([dx, dy]) => exactAt(dx, dy)) };
      }, shot.toString('base64'));
      assert.equal(result.ratio, factor);
      assert.ok(result.scale >= 2 && result.exact, `at ${factor}: scale ${result.scale}, exact ${result.exact}`);
    } finally {
      await scaled.close();
    }
  }
});

test('with sound playing on a 60 Hz display, each display frame shows one new frame', async () => {
  const context = await newContext();
  await context.addInitScript(recordDisplayFrames);
  const page = await openPage(context);
  await page.click('#lcd');
  await page.waitForFunction(() => vantle.sound.played > 16000, null, { polling: 100 });
  const shown = await framesPerDisplayFrame(page, 300);
  const off = shown.filter(({ frames, refreshes }) => frames !== refreshes);
  assert.deepEqual(off, [], `of 300 display frames, ${off.filter((s) => s.frames < s.refreshes).length} showed too few new frames ` +
    `and ${off.filter((s) => s.frames > s.refreshes).length} too many`);
});

test('a save the core refuses gets its reason, and the game, its score and the stored save stay as they were', async () => {
  const expected = runNative(demo, 600, { presses: demoPresses }).save;
  const context = await newContext();
  const page = await openPage(context);
  await restartPaused(page);
  await play(page, demoPresses, 600);
  const picture = () => page.evaluate(() => document.getElementById('lcd').toDataURL());
  const before = await picture();
  const junk = Buffer.alloc(expected.length);
  for (let i = 0; i < junk.length; i++) junk[i] = (i * 2654435761) >>> 24;
  await page.setInputFiles('#save-file', { name: 'junk.srm', mimeType: 'application/octet-stream', buffer: junk });
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await textOf(page, '#message'),
    /^junk\.srm was not loaded: the core refused it \(.+\)\. demo\.pfi plays on, and its stored save is kept\.$/);
  assert.equal(await framesNow(page), 600);
  assert.equal(await picture(), before, 'the game restarted');
  assert.ok((await downloadSave(page)).equals(expected));
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  assert.ok((await downloadSave(page)).equals(expected), 'the stored save changed');

  // A stored save the core refuses as the game opens (here, junk written straight into the store) is kept
  // aside, and the player told.
  const record = (key, bytes) => page.evaluate(([name, data]) => new Promise((resolve, reject) => {
    const open = indexedDB.open('vantle-emu', 1);
    open.onsuccess = () => {
      const store = open.result.transaction('saves', 'readwrite').objectStore('saves');
      const request = data ? store.put(new Uint8Array(data), name) : store.get(name);
      request.onsuccess = () => resolve(request.result && Array.from(request.result));
      request.onerror = () => reject(request.error);
    };
  }), [key, bytes && Array.from(bytes)]);
  const key = createHash('sha256').update(readFileSync(demo)).digest('hex');
  await record(key, junk);
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await textOf(page, '#message'), new RegExp(`^The save kept for demo\\.pfi was refused by the core \\(.+\\), so the game starts from its image; the refused save stays in this browser's storage as “${key} refused”\\.$`));
  assert.ok(Buffer.from(await record(`${key} refused`)).equals(junk));
});

test('an image shorter than its header declares, a CPU stopped on a fault, an empty file and an unreadable one each get a notice', async () => {
  const page = await openPage();
  await page.evaluate(() => vantle.pause());
  await page.setInputFiles('#open-file', { name: 'short.pfi', mimeType: 'application/octet-stream', buffer: readFileSync(demo).subarray(0, 1000) });
  await page.waitForFunction(() => vantle.game === 'short.pfi');
  assert.equal(await textOf(page, '#notice'),
    'short.pfi holds 1000 bytes where its header declares 524328: the flash it lacks reads as erased, so the game may not run.');
  await page.evaluate(() => vantle.step(10));
  assert.match(await textOf(page, '#notice'), / may not run\. The CPU stopped on a fault \(undef at 0xC003C0\), so short\.pfi has stopped\. Reset starts it again/);
  assert.match(await textOf(page, '#report-log'), /--- FAULT \[undef\] at 0xC003C0/);
  await page.setInputFiles('#open-file', { name: 'empty.pfi', mimeType: 'application/octet-stream', buffer: Buffer.alloc(0) });
  await page.waitForSelector('#message:not([hidden])');
  assert.equal(await textOf(page, '#message'),
    'empty.pfi cannot be opened: the file is empty. Choose a .pfi image, a copy of the handheld\'s flash. short.pfi plays on.');
  // A file that goes away between its choice and its reading.
  await page.evaluate(() => (File.prototype.arrayBuffer = () => Promise.reject(new DOMException('The file went away', 'NotReadableError'))));
  await page.setInputFiles('#open-file', demo);
  await page.waitForFunction(() => /could not be read/.test(document.getElementById('message').textContent));
  assert.equal(await textOf(page, '#message'), 'demo.pfi could not be read (The file went away). Try again, or copy the file somewhere else first.');
  assert.equal(await page.evaluate(() => vantle.game), 'short.pfi');
  assert.deepEqual(page.errors, []);
});

test('a storage that cannot be opened and a core that cannot be fetched each get a message saying what to do', async () => {
  const noStorage = await newContext();
  await noStorage.addInitScript(() => (indexedDB.open = () => { throw new Error('refused by the test'); }));
  const page = await openPage(noStorage);
  assert.equal(await textOf(page, '#message'), 'This browser\'s storage (IndexedDB) could not be opened (refused by the test), so saves ' +
    'last only while this page is open: use Download save to keep one.');
  await page.waitForFunction((frames) => vantle.frames > frames, (await framesNow(page)) + 10);

  const noCore = await newContext();
  await noCore.route('**/vantle.wasm', (route) => route.abort());
  const dead = await noCore.newPage();
  await dead.goto(url);
  await dead.waitForSelector('#message:not([hidden])');
  assert.match(await textOf(dead, '#message'), /^The emulator could not be loaded \(.+\)\. Check the connection and reload the page\.$/);
});

test('Enter presses every button of the page, the touch pad\'s among them, and the screen shows where the keys go', async () => {
  for (const options of [{}, phone]) {
    const page = await openPage(await newContext(options));
    page.on('filechooser', () => {});
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none', 'the focused screen shows no focus ring');
    await page.evaluate(() => {
      window.pressed = [];
      document.addEventListener('click', (event) => event.target.closest('button') && window.pressed.push(event.target.closest('button')), true);
    });
    const buttons = await page.locator('button:visible').count();
    for (let i = 0; i < buttons; i++) {
      await page.locator('button:visible').nth(i).focus();
      await page.keyboard.press('Enter');
      // A binding waits for its key; Escape keeps the old one.
      if (await page.getByText('press a', { exact: false }).count()) await page.keyboard.press('Escape');
    }
    assert.equal(await page.evaluate(() => window.pressed.length), buttons);
    assert.equal(await page.evaluate(() => vantle.game), 'demo.pfi');
    assert.deepEqual(page.errors, []);
  }
});

test('the control bar pauses, resets, fast-forwards, mutes and takes a screenshot, and rebound keys stay rebound', async () => {
  const context = await newContext();
  await context.addInitScript(recordDisplayFrames);
  await context.addInitScript(fakeGamepad);
  const page = await openPage(context);
  assert.match(await textOf(page, '#speed-label'), /^Speed /);

  await page.click('#pause');
  const paused = await framesNow(page);
  assert.ok((await framesPerDisplayFrame(page, 10)).every(({ frames }) => frames === 0));
  assert.equal(await framesNow(page), paused);
  await page.click('#pause');
  // A hidden tab pauses too.
  const hide = (hidden) => page.evaluate((state) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => state });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await hide(true);
  assert.ok((await framesPerDisplayFrame(page, 10)).every(({ frames }) => frames === 0));
  await hide(false);
  await page.waitForFunction((frames) => vantle.frames > frames, (await framesNow(page)) + 5);
  await page.hover('#fast');
  await page.mouse.down();
  const fast = await framesPerDisplayFrame(page, 20);
  await page.mouse.up();
  const counts = fast.map(({ frames }) => frames);
  assert.ok(counts.every((count) => count % 4 === 0) && counts.some((count) => count > 0), `frames per display frame: ${counts}`);

  // A reset starts the game over: the picture is the native core's from the start.
  await restartPaused(page);
  await page.evaluate(() => vantle.step(100));
  await page.click('#reset');
  await page.evaluate(() => vantle.step(150));
  const native = runNative(demo, 150).png;
  assert.equal((await compareWithPng(page, native)).differing, 0);
  const [shot] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
  const png = readFileSync(await shot.path());
  assert.match(shot.suggestedFilename(), /^demo-\d+\.png$/);
  const matches = await page.evaluate(async ([mine, theirs]) => {
    const [big, small] = [await decodePng(mine), await decodePng(theirs)];
    return big.width === 512 && big.height === 352 && big.pixels.every((pixel, i) => pixel === small.pixels[Math.floor(i / 512 / 4) * 128 + Math.floor((i % 512) / 4)]);
  }, [png.toString('base64'), native.toString('base64')]);
  assert.ok(matches, 'the screenshot is not the picture at four times its size');

  await page.locator('#volume').fill('40');
  await page.click('#mute');
  await page.click('role=button[name="A on the keyboard: Z"]');
  await page.keyboard.press('k');
  await page.click('role=button[name="B on the gamepad: right face button"]');
  await page.evaluate(() => (window.padPressed = [3]));
  await page.getByRole('button', { name: 'B on the gamepad: top face button' }).waitFor();
  await page.evaluate(() => (window.padPressed = []));
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('mute').ariaPressed, document.getElementById('volume').value]), ['true', '40']);
  await page.getByRole('button', { name: 'A on the keyboard: K' }).waitFor();
  await page.getByRole('button', { name: 'B on the gamepad: top face button' }).waitFor();
  const presses = ['a@30-32', 'left@40-60', 'b@70'];
  const expected = runNative(demo, 90, { presses }).png;
  await restartPaused(page);
  await play(page, presses, 90, holdOnKeyboard(page, { ...keyFor, a: 'k' }));
  assert.equal((await compareWithPng(page, expected)).differing, 0);
  await restartPaused(page);
  await play(page, presses, 90, holdOnGamepad(page, { ...padIndex, b: 3 }));
  assert.equal((await compareWithPng(page, expected)).differing, 0);
});

test('after one visit the page plays with no network, and the browser can install it', async () => {
  const own = await serve();
  // A profile on disk: Chromium installs nothing from an incognito context, which Playwright's are.
  const context = await chromium.launchPersistentContext(mkdtempSync(path.join(scratch, 'profile-')),
    { executablePath: '/usr/bin/chromium', args: chromiumFlags });
  try {
    const page = await openPage(context, own.url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await context.newCDPSession(page);
    assert.deepEqual((await session.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    own.child.kill();
    await new Promise((resolve) => own.child.once('exit', resolve));
    await page.reload();
    await page.waitForSelector('body[data-ready]');
    assert.equal(await page.evaluate(() => vantle.game), 'demo.pfi');
    await page.waitForFunction((frames) => vantle.frames > frames, (await framesNow(page)) + 10);
    assert.equal(await page.isVisible('#message'), false);
  } finally {
    await context.close();
    own.child.kill();
  }
});

test('?game= opens an image from its URL, here or where the server allows, with the checks of a dropped file', async () => {
  const second = readFileSync(assemble('cpu_bound.pfi', ['bench/guests/cpu_bound.s']));
  // Another origin: a server that allows any page to read its images, and one that does not.
  const elsewhere = createServer((request, response) => {
    response.writeHead(200, request.url === '/allowed.pfi' ? { 'access-control-allow-origin': '*' } : {});
    response.end(second);
  });
  await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
  const other = `http://127.0.0.1:${elsewhere.address().port}`;
  const here = { '/games/cpu_bound.pfi': second, '/games/short.pfi': readFileSync(demo).subarray(0, 1000) };
  const context = await newContext({ serviceWorkers: 'block' });
  await context.route((address) => address.href.startsWith(`${url}games/`), (route) => {
    const body = here[new URL(route.request().url()).pathname];
    return route.fulfill(body ? { status: 200, body } : { status: 404, body: 'not here' });
  });
  const cases = [
    { game: 'games/cpu_bound.pfi', opened: 'cpu_bound.pfi' },
    { game: `${other}/allowed.pfi`, opened: 'allowed.pfi' },
    { game: 'games/short.pfi', opened: 'short.pfi', notice: /^short\.pfi holds 1000 bytes where its header declares 524328/ },
    { game: 'games/missing.pfi', opened: 'demo.pfi',
      message: /^games\/missing\.pfi could not be fetched \(the server answered 404 Not Found\).* The demo plays instead\.$/ },
    { game: `${other}/closed.pfi`, opened: 'demo.pfi', message: /^http:.*\/closed\.pfi could not be fetched \(.+\); a server elsewhere must allow this page's origin\. The demo plays instead\.$/ },
  ];
  try {
    for (const { game, opened, notice, message } of cases) {
      const page = await openPage(context, `${url}?game=${encodeURIComponent(game)}`);
      assert.equal(await page.evaluate(() => vantle.game), opened, game);
      if (notice) assert.match(await textOf(page, '#notice'), notice);
      if (message) assert.match(await textOf(page, '#message'), message);
      else assert.equal(await page.isVisible('#message'), false, game);
      await page.close();
    }
  } finally {
    elsewhere.close();
  }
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

// A measurement too: a first visit over a slow mobile link, 1.6 Mbit/s each way with 150 ms of latency,
// from the request for the page to its first frame, and the bytes it took.
test('benchmark: the first start over a slow connection', async (t) => {
  const context = await newContext();
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', { offline: false, latency: 150, downloadThroughput: 200000, uploadThroughput: 200000 });
  let bytes = 0;
  session.on('Network.loadingFinished', (event) => (bytes += event.encodedDataLength));
  const start = performance.now();
  await page.goto(url);
  await page.waitForFunction(() => window.vantle?.frames > 0, null, { polling: 10 });
  t.diagnostic(`first frame after ${((performance.now() - start) / 1000).toFixed(2)} s, ${(bytes / 1024).toFixed(0)} KiB received`);
});
