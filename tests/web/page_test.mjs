// The web page in a real browser (Debian's chromium, headless): the pictures against the
// capture tool's, the keys, the text screen at the end, the sound, a hidden tab.
//
//   node --test tests/web/page_test.mjs     with MORV_WEB_DIR (the built page) and
//                                           MORV_CAPTURE (a built adintro-capture) set
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launch, serveInAFolder } from './browser.mjs';
import { readIndexedPng, readRgbaPng } from './png.mjs';

const kWebDir = process.env.MORV_WEB_DIR;
const kCapture = process.env.MORV_CAPTURE;
const kSeed = 4200;
// The first frame (no banner line yet), the first with the banner's first line, and
// frames with the cloud turned and the bars up.
const kFrames = [1, 2, 100, 520];
// A seed beyond what a double holds exactly (2^53 + 1), and frames of its run.
const kLargeSeed = '9007199254740993';
const kLargeSeedFrames = [1, 70, 333];
// Seed texts that the page must take as the capture tool takes them, or refuse as it does.
const kSeedTexts = ['0', '4200', '8640001', '+5', ' 5', '-0', kLargeSeed, '9223372036854775807',
                    '9223372036854775808', '9'.repeat(30), '9'.repeat(400), '', 'abc', '-1', '1e99', '4.5', '5 ',
                    '0x10'];
const kClosingLines = ['', '  MORV BBS   newest SHARE & FREEWARE', '  Call now : (0555) 01 23 45'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Counts, in a page from its first script on, the display refreshes that it asks for and
// the timers that it sets, with their delays.
const kCountCalls = `(() => {
  window.calls = { frames: 0, timers: [] };
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => { ++window.calls.frames; return frame(f); };
  for (const name of ['setTimeout', 'setInterval']) {
    const set = window[name].bind(window);
    window[name] = (f, ms, ...rest) => { window.calls.timers.push(ms || 0); return set(f, ms, ...rest); };
  }
})()`;
// The visible boxes of the controls, and the picture's, in CSS pixels.
const kBoxes = `(() => {
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { id: e.id || e.tagName, x: r.x, y: r.y, w: r.width, h: r.height };
  };
  const controls = [...document.querySelectorAll('#controls button, #controls input, #notes p')]
    .filter((e) => e.offsetParent !== null).map(box);
  return { picture: box(document.getElementById('screen')), controls, width: innerWidth, height: innerHeight };
})()`;

// The text cursor's blink: no page that shows nothing new needs a faster timer.
const kBlinkMs = 500;

let server, browser, page, captureDir;

// Writes the capture tool's frames of a seed into a folder of its own; gives the folder.
function capture(seed, frames) {
  const dir = join(captureDir, `seed-${seed}-${Math.max(...frames)}`);
  if (!existsSync(dir)) {
    execFileSync(kCapture, ['--seed', String(seed), '--frames', String(Math.max(...frames)), '--out', dir]);
  }
  return dir;
}

// The frames that the page kept against the capture tool's files in `dir`.
async function assertFramesEqual(dir, frames, tab = page) {
  for (const k of frames) {
    const frame = await tab.evaluate(`adintroPage.frame(${k})`);
    assert.ok(frame, `frame ${k} was kept`);
    const png = readIndexedPng(readFileSync(join(dir, `frame-${String(k).padStart(5, '0')}.png`)));
    const pixels = Buffer.from(frame.pixels, 'base64');
    const palette = Buffer.from(frame.palette, 'base64').map((v) => (v << 2) | (v >> 4));
    assert.equal(png.width * png.height, pixels.length);
    const differing = pixels.reduce((n, v, i) => n + (v !== png.pixels[i] ? 1 : 0), 0);
    assert.equal(differing, 0, `frame ${k}: ${differing} pixels differ`);
    assert.ok(palette.equals(png.palette), `frame ${k}: the palettes differ`);
  }
}

// The seed that the capture tool takes from `text` (from the first line of its chip
// log), or null when it refuses the text.
function toolSeed(text) {
  const log = join(captureDir, 'seed.log');
  try {
    execFileSync(kCapture, ['--seed', text, '--frames', '1', '--opl-log', log], { stdio: 'ignore' });
  } catch (error) {
    assert.equal(error.status, 2, `adintro-capture --seed '${text}' ended with ${error.status}`);
    return null;
  }
  return Number(/--seed (\d+):/.exec(readFileSync(log, 'utf8'))[1]);
}

before(async () => {
  assert.ok(kWebDir && kCapture, 'MORV_WEB_DIR and MORV_CAPTURE name the page and adintro-capture');
  captureDir = mkdtempSync(join(tmpdir(), 'morv-web-capture-'));
  // Every test loads the page from a subfolder of a site, through the project's server.
  server = await serveInAFolder(kWebDir, 'games/adintro');
  browser = await launch({ args: ['--window-size=1280,960'] });
  page = await browser.newPage();
  await page.goto(`${server.url}?seed=${kSeed}`);
  await page.waitFor("adintroPage.state() === 'ready'");
  await page.evaluate(`adintroPage.wantFrames(${JSON.stringify(kFrames)})`);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (captureDir) rmSync(captureDir, { recursive: true, force: true });
});

test('after the start click the audio context runs at the chip\'s rate and plays sound', async () => {
  await page.click(100, 100);
  await page.waitFor("adintroPage.state() === 'running'");
  // Four reports of the worklet: a second of sound.
  const sound = await page.waitFor('(s => s && s.played > s.sampleRate && s)(adintroPage.sound())');
  assert.equal(sound.state, 'running');
  assert.ok(Math.abs(sound.sampleRate - 3579545 / 72) < 0.01, `rate ${sound.sampleRate}`);
  assert.ok(sound.peak > 0.05, `the loudest sample played is ${sound.peak}`);
});

test('with a seed, frames of the page are the capture tool\'s, pixel for pixel and colour for colour', async () => {
  // The click that started the intro was no keystroke: the intro runs on to the last
  // frame wanted.
  const dir = capture(kSeed, kFrames);
  const last = Math.max(...kFrames);
  await page.waitFor(`adintroPage.times().frames >= ${last}`, last / 70 * 1000 + 10000);
  await assertFramesEqual(dir, kFrames);
});

test('a key ends the intro and the closing lines are on the text screen', async () => {
  await page.press('Enter', 'Enter', { keyCode: 13 });
  await page.waitFor("adintroPage.state() === 'ended'");
  assert.equal(await page.evaluate('adintroPage.exitCode()'), 0);
  const rows = await page.evaluate('adintroPage.textRows()');
  assert.deepEqual(rows.slice(0, 4), [...kClosingLines, '']);
});

test('run again, then Ctrl+C is Ctrl-Break: ^C on the text screen', async () => {
  const runs = await page.evaluate('adintroPage.runs()');
  await page.evaluate("document.getElementById('again').click()");
  await page.waitFor(`adintroPage.runs() === ${runs + 1} && adintroPage.times() && adintroPage.times().frames > 10`);
  await page.press('KeyC', 'c', { modifiers: 2, keyCode: 67 });
  await page.waitFor("adintroPage.state() === 'ended'");
  assert.equal(await page.evaluate('adintroPage.exitCode()'), 255);
  const rows = await page.evaluate('adintroPage.textRows()');
  assert.deepEqual(rows.slice(0, 3), ['', '^C', '']);
});

test('a hidden tab does no work and, shown again, does not catch up', async () => {
  await page.evaluate("document.getElementById('again').click()");
  await page.waitFor("adintroPage.state() === 'running' && adintroPage.times() && adintroPage.times().frames > 10");
  const other = await browser.newPage();
  await browser.send('Target.activateTarget', { targetId: other.target });
  await page.waitFor('document.hidden');
  const hidden = await page.evaluate('adintroPage.times().retraces');
  await sleep(2000);
  assert.ok(await page.evaluate('adintroPage.times().retraces') - hidden <= 2, 'retraces went on while hidden');
  await browser.send('Target.activateTarget', { targetId: page.target });
  await page.waitFor('!document.hidden');
  const shown = await page.evaluate('adintroPage.times().retraces');
  await sleep(1000);
  // 70 in the second; catching up on the two hidden seconds would give 210.
  const retraces = await page.evaluate('adintroPage.times().retraces') - shown;
  assert.ok(retraces > 30 && retraces < 110, `${retraces} retraces in the second after coming back`);
  await page.press('Escape', 'Escape', { keyCode: 27 });
  await page.waitFor("adintroPage.state() === 'ended'");
});

test('the page takes a seed as the capture tool does, and says so when it refuses one', async () => {
  const tab = await browser.newPage();
  for (const text of kSeedTexts) {
    await tab.goto(`${server.url}?seed=${encodeURIComponent(text)}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    const expected = toolSeed(text);
    const [seed, notes] = await tab.evaluate('[adintroPage.seed(), adintroPage.notes()]');
    assert.equal(seed, expected === null ? -1 : expected, `'${text}'`);
    const refused = notes.some((n) => n.includes('refused') && n.includes('clock'));
    assert.equal(refused, expected === null, `'${text}': ${notes}`);
  }
  assert.deepEqual(tab.errors, []);
  await browser.send('Target.closeTarget', { targetId: tab.target });
  await browser.send('Target.activateTarget', { targetId: page.target });
  await page.waitFor('!document.hidden');
});

test('with a seed beyond a double\'s precision, the frames are the capture tool\'s at that seed', async () => {
  const dir = capture(kLargeSeed, kLargeSeedFrames);
  await page.goto(`${server.url}?seed=${kLargeSeed}`);
  await page.waitFor("adintroPage.state() === 'ready'");
  await page.evaluate(`adintroPage.wantFrames(${JSON.stringify(kLargeSeedFrames)})`);
  await page.click(100, 100);
  const last = Math.max(...kLargeSeedFrames);
  await page.waitFor(`adintroPage.times() && adintroPage.times().frames >= ${last}`, last / 70 * 1000 + 10000);
  await assertFramesEqual(dir, kLargeSeedFrames);
  await page.press('Escape', 'Escape', { keyCode: 27 });
  await page.waitFor("adintroPage.state() === 'ended'");
});

// A new tab in front for `use`, closed afterwards (the first tab in front again).
async function withTab(use, { script = null } = {}) {
  const tab = await browser.newPage();
  await browser.send('Target.activateTarget', { targetId: tab.target });
  if (script) await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: script });
  try {
    await use(tab);
    assert.deepEqual(tab.errors, []);
  } finally {
    await browser.send('Target.closeTarget', { targetId: tab.target });
    await browser.send('Target.activateTarget', { targetId: page.target });
    await page.waitFor('!document.hidden');
  }
}

// Starts the intro in `tab` and ends it with a key: the text screen stays.
async function runToTheEnd(tab) {
  await tab.waitFor("adintroPage.state() === 'ready'");
  await tab.click(10, 10);
  await tab.waitFor("adintroPage.state() === 'running' && adintroPage.times() && adintroPage.times().frames > 20");
  await tab.press('Escape', 'Escape', { keyCode: 27 });
  await tab.waitFor("adintroPage.state() === 'ended' && adintroPage.screen().width === 640");
}

test('before the click and after the end the page asks for no display refresh and sets no fast timer', async () => {
  await withTab(async (tab) => {
    const idle = async (when) => {
      await tab.evaluate('window.calls = { frames: 0, timers: [] }');
      await sleep(1500);
      const calls = await tab.evaluate('window.calls');
      assert.equal(calls.frames, 0, `${when}: ${calls.frames} display refreshes asked for`);
      assert.deepEqual(calls.timers.filter((ms) => ms < kBlinkMs), [], `${when}: fast timers`);
      return calls;
    };
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    await idle('before the click');
    await tab.click(10, 10);
    await tab.waitFor("adintroPage.state() === 'running'");
    await tab.evaluate('window.calls = { frames: 0, timers: [] }');
    await sleep(1000);
    // The counting itself works: a running intro asks for every refresh.
    assert.ok(await tab.evaluate('window.calls.frames') > 30, 'the running intro asked for the display refreshes');
    await tab.press('Escape', 'Escape', { keyCode: 27 });
    await tab.waitFor("adintroPage.state() === 'ended'");
    await sleep(200);  // the refresh that shows the last screen
    await idle('after the end');
  }, { script: kCountCalls });
});

// The screenshot's picture against the image it shows: the largest 4:3 rectangle of the
// picture's area, centred; and each screen pixel whose centre lies well inside one of the
// image's pixels (away from the edges, where a sharp scaling blends) has its colour.
function assertShownAsTheImage(shot, screen) {
  const image = Buffer.from(screen.rgba, 'base64');
  const d = (v) => Math.round(v * screen.ratio);
  const [x0, y0, w, h] = [d(screen.rect.x), d(screen.rect.y), d(screen.rect.w), d(screen.rect.h)];
  const [ax, ay, aw, ah] = [d(screen.area.x), d(screen.area.y), d(screen.area.w), d(screen.area.h)];
  assert.ok(Math.abs(w / h - 4 / 3) < 0.01, `the picture is ${w} x ${h}`);
  assert.ok(w === aw || h === ah, `the picture (${w} x ${h}) fills its area (${aw} x ${ah}) across or down`);
  assert.ok(Math.abs((x0 - ax) - (ax + aw - x0 - w)) <= 1 && Math.abs((y0 - ay) - (ay + ah - y0 - h)) <= 1,
            'the picture is centred in its area');
  // A sharp scaling blends where the screen pixel's centre lies within half a repeated
  // pixel of an edge (an image pixel repeated f times); a nearest one nowhere.
  const margin = (shown, size) => 0.5 / Math.max(1, Math.round(shown / size)) + 0.02;
  const mx = margin(w, screen.width), my = margin(h, screen.height);
  let checked = 0;
  const wrong = [];
  for (let y = y0; y < y0 + h; ++y) {
    const sy = (y - y0 + 0.5) * screen.height / h;
    if (sy % 1 < my || sy % 1 > 1 - my) continue;
    for (let x = x0; x < x0 + w; ++x) {
      const sx = (x - x0 + 0.5) * screen.width / w;
      if (sx % 1 < mx || sx % 1 > 1 - mx) continue;
      const at = (y * shot.width + x) * 4, from = (Math.floor(sy) * screen.width + Math.floor(sx)) * 4;
      ++checked;
      if (shot.rgba.compare(image, from, from + 3, at, at + 3) !== 0 && wrong.length < 5) wrong.push(`(${x}, ${y})`);
    }
  }
  assert.ok(checked > w * h / 10, `only ${checked} pixels lie well inside the image's`);
  assert.deepEqual(wrong, [], `pixels in another colour than the image's, of ${checked}`);
}

for (const drawing of ['webgl', 'canvas']) {
  test(`drawn with ${drawing === 'webgl' ? 'WebGL' : 'the canvas'}, the text screen fills the 4:3 rectangle, sharp`,
       async () => {
    await withTab(async (tab) => {
      await tab.goto(`${server.url}?seed=${kSeed}&drawing=${drawing}`);
      await runToTheEnd(tab);
      await sleep(200);
      const screen = await tab.evaluate('adintroPage.screen()');
      assert.equal(screen.drawing, drawing);
      const { data } = await tab.send('Page.captureScreenshot', { format: 'png' });
      const shot = readRgbaPng(Buffer.from(data, 'base64'));
      assertShownAsTheImage(shot, screen);
    });
  });
}

test('the sound control is the keyboard\'s without being a keystroke, and the next visit keeps it', async () => {
  await withTab(async (tab) => {
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    await tab.evaluate("localStorage.clear(), adintroPage.soundSetting()");
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    assert.deepEqual(await tab.evaluate('adintroPage.soundSetting()'), { on: true, volume: 80 });
    // Tab reaches the sound button; Space there turns the sound off and starts nothing.
    await tab.press('Tab', 'Tab', { keyCode: 9 });
    assert.equal(await tab.evaluate('document.activeElement.id'), 'sound');
    await tab.press('Space', ' ', { keyCode: 32 });
    assert.equal(await tab.evaluate("document.getElementById('sound').getAttribute('aria-pressed')"), 'false');
    assert.equal(await tab.evaluate('adintroPage.state()'), 'ready');
    await tab.click(10, 10);
    await tab.waitFor("adintroPage.state() === 'running' && adintroPage.sound() && adintroPage.times().frames > 10");
    assert.equal(await tab.evaluate('adintroPage.sound().gain'), 0);
    // While it runs: Tab to the volume, whose arrows and Enter are the control's.
    await tab.press('Tab', 'Tab', { keyCode: 9 });
    await tab.press('Tab', 'Tab', { keyCode: 9 });
    assert.equal(await tab.evaluate('document.activeElement.id'), 'volume');
    for (let i = 0; i < 4; ++i) await tab.press('ArrowLeft', 'ArrowLeft', { keyCode: 37 });
    await tab.press('Enter', 'Enter', { keyCode: 13 });
    await sleep(300);
    assert.equal(await tab.evaluate('adintroPage.state()'), 'running', 'a control\'s key ended the intro');
    assert.deepEqual(await tab.evaluate('adintroPage.soundSetting()'), { on: true, volume: 60 });
    await tab.waitFor('Math.abs(adintroPage.sound().gain - 0.36) < 0.01');
    // Clicked with the mouse, the button turns the sound off and lets the keys go to the
    // intro again: Enter ends it.
    const button = (await tab.evaluate(kBoxes)).controls.find((c) => c.id === 'sound');
    await tab.click(button.x + button.w / 2, button.y + button.h / 2);
    assert.equal(await tab.evaluate('adintroPage.soundSetting().on'), false);
    await tab.press('Enter', 'Enter', { keyCode: 13 });
    await tab.waitFor("adintroPage.state() === 'ended'");
    // The next visit.
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    assert.deepEqual(await tab.evaluate('adintroPage.soundSetting()'), { on: false, volume: 60 });
    assert.equal(await tab.evaluate("document.getElementById('volume').value"), '60');
    assert.equal(await tab.evaluate("document.getElementById('sound').textContent"), 'sound off');
  });
});

test('without sound the page says so and the intro runs as on a PC without a sound card', async () => {
  const frames = [1, 100];
  const dir = join(captureDir, 'no-chip');
  execFileSync(kCapture, ['--seed', String(kSeed), '--no-chip', '--frames', '100', '--out', dir]);
  await withTab(async (tab) => {
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    await tab.evaluate(`adintroPage.wantFrames(${JSON.stringify(frames)})`);
    await tab.click(10, 10);
    await tab.waitFor('adintroPage.times() && adintroPage.times().frames >= 100', 15000);
    assert.equal(await tab.evaluate('adintroPage.sound()'), null);
    const notes = await tab.evaluate('adintroPage.notes()');
    assert.ok(notes.some((n) => n.includes('no sound') && n.includes('without a sound card')), `notes: ${notes}`);
    assert.equal(await tab.evaluate("document.getElementById('sound').disabled"), true);
    await assertFramesEqual(dir, frames, tab);
  }, { script: 'window.AudioContext = undefined;' });
});

test('at three window shapes the controls lie beside or below the picture, which fills a side', async () => {
  await withTab(async (tab) => {
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await runToTheEnd(tab);
    for (const [width, height] of [[1280, 720], [800, 800], [480, 900]]) {
      await tab.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
      await sleep(300);
      const { picture: p, controls } = await tab.evaluate(kBoxes);
      assert.ok(Math.abs(p.w / p.h - 4 / 3) < 0.01, `${width} x ${height}: the picture is ${p.w} x ${p.h}`);
      assert.ok(controls.length >= 4, `${width} x ${height}: the controls shown are ${controls.map((c) => c.id)}`);
      for (const c of controls) {
        const apart = c.x >= p.x + p.w || c.x + c.w <= p.x || c.y >= p.y + p.h || c.y + c.h <= p.y;
        assert.ok(apart, `${width} x ${height}: ${c.id} lies over the picture`);
        assert.ok(c.x >= 0 && c.y >= 0 && c.x + c.w <= width && c.y + c.h <= height,
                  `${width} x ${height}: ${c.id} is cut off`);
      }
      if (width / height >= 16 / 9 || height / width >= 16 / 9) {
        assert.ok(Math.abs(p.w - width) < 1 || Math.abs(p.h - height) < 1,
                  `${width} x ${height}: the picture (${p.w} x ${p.h}) fills neither the width nor the height`);
      }
    }
    await tab.send('Emulation.clearDeviceMetricsOverride');
  });
});

test('on a phone a tap starts the intro and a tap on the picture ends it; no gesture pans or zooms', async () => {
  await withTab(async (tab) => {
    const phone = (width, height, angle) => tab.send('Emulation.setDeviceMetricsOverride', {
      width, height, deviceScaleFactor: 2.625, mobile: true,
      screenOrientation: { type: angle ? 'landscapePrimary' : 'portraitPrimary', angle } });
    await phone(412, 915, 0);
    await tab.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await tab.goto(`${server.url}?seed=${kSeed}`);
    await tab.waitFor("adintroPage.state() === 'ready'");
    const start = await tab.evaluate(kBoxes);
    await tab.tap(start.width / 2, 100);
    await tab.waitFor("adintroPage.state() === 'running' && adintroPage.times() && adintroPage.times().frames > 20");
    for (const [width, height, angle] of [[412, 915, 0], [915, 412, 90]]) {
      await phone(width, height, angle);
      await sleep(300);
      const { picture: p, controls } = await tab.evaluate(kBoxes);
      const fills = angle ? Math.abs(p.h - height) < 1 : Math.abs(p.w - width) < 1;
      assert.ok(fills, `${width} x ${height}: the picture (${p.w} x ${p.h}) does not fill the screen's ` +
                       (angle ? 'height' : 'width'));
      for (const c of controls) {
        assert.ok(c.x >= p.x + p.w || c.x + c.w <= p.x || c.y >= p.y + p.h || c.y + c.h <= p.y,
                  `${width} x ${height}: ${c.id} lies over the picture`);
      }
    }
    // Pinching and swiping leave the page as it was.
    await tab.touchGesture((t) => [{ x: 300 - 100 * t, y: 200, id: 1 }, { x: 320 + 100 * t, y: 200, id: 2 }]);
    await tab.touchGesture((t) => [{ x: 300 + 200 * t, y: 350 - 300 * t, id: 1 }]);
    await sleep(300);
    const view = '[visualViewport.scale, visualViewport.pageLeft, visualViewport.pageTop, scrollX, scrollY]';
    assert.deepEqual(await tab.evaluate(view), [1, 0, 0, 0, 0]);
    assert.equal(await tab.evaluate('adintroPage.state()'), 'running', 'a gesture ended the intro');
    const { picture: p } = await tab.evaluate(kBoxes);
    await tab.tap(p.x + p.w / 2, p.y + p.h / 2);
    await tab.waitFor("adintroPage.state() === 'ended'");
    assert.equal(await tab.evaluate('adintroPage.exitCode()'), 0);
    assert.deepEqual((await tab.evaluate('adintroPage.textRows()')).slice(0, 3), kClosingLines);
    await tab.send('Emulation.setTouchEmulationEnabled', { enabled: false });
    await tab.send('Emulation.clearDeviceMetricsOverride');
  });
});

test('the server sends the files compressed, with their content types, to a page in a subfolder', async () => {
  const served = await page.evaluate(`(async () => {
    const files = {};
    for (const name of ['index.html', 'page.js', 'sound.js', 'adintro.js', 'adintro.wasm']) {
      const response = await fetch(name, { cache: 'no-store' });
      const body = await response.arrayBuffer();
      files[name] = { type: response.headers.get('content-type'), encoding: response.headers.get('content-encoding'),
                      size: body.byteLength };
    }
    const wasm = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/games/adintro/adintro.wasm'));
    return { files, path: location.pathname,
             wasm: wasm && { encoded: wasm.encodedBodySize, decoded: wasm.decodedBodySize } };
  })()`);
  assert.equal(served.path, '/games/adintro/');
  assert.match(served.files['index.html'].type, /^text\/html/);
  assert.match(served.files['page.js'].type, /^text\/javascript/);
  assert.equal(served.files['adintro.wasm'].type, 'application/wasm');
  for (const [name, file] of Object.entries(served.files)) {
    assert.equal(file.encoding, 'gzip', name);
    assert.equal(file.size, statSync(join(kWebDir, name)).size, `${name} arrives whole`);
  }
  assert.ok(served.wasm && served.wasm.encoded < served.wasm.decoded / 2,
            `the page's own fetch of the wasm: ${JSON.stringify(served.wasm)}`);
});

test('the one-file page (at most 150 KB) runs from the disk and from the server, its frames the tool\'s', async () => {
  const file = join(kWebDir, 'adintro.html');
  assert.ok(statSync(file).size <= 150 * 1024, `adintro.html is ${statSync(file).size} bytes`);
  const runs = [[`file://${file}?seed=${kSeed}`, kSeed, kFrames.slice(0, 3)],
                [`${server.url}adintro.html?seed=${kLargeSeed}`, kLargeSeed, kLargeSeedFrames.slice(0, 2)]];
  for (const [url, seed, frames] of runs) {
    await withTab(async (tab) => {
      await tab.goto(url);
      // The page's script runs once the file's inside is unpacked.
      await tab.waitFor("window.adintroPage && adintroPage.state() === 'ready'");
      await tab.evaluate(`adintroPage.wantFrames(${JSON.stringify(frames)})`);
      await tab.click(10, 10);
      const last = Math.max(...frames);
      await tab.waitFor(`adintroPage.times() && adintroPage.times().frames >= ${last}`, last / 70 * 1000 + 10000);
      const sound = await tab.waitFor('(s => s && s.played > 0 && s)(adintroPage.sound())');
      assert.equal(sound.state, 'running', url);
      await assertFramesEqual(capture(seed, frames), frames, tab);
      assert.equal(await tab.evaluate("document.querySelectorAll('script[src]').length"), 0, 'a script from outside');
    });
  }
});

test('nothing went to the console as an error', () => {
  assert.deepEqual(page.errors, []);
});
