// The web page in a real browser (Debian's chromium, headless): the pictures against the
// capture tool's, the keys, the text screen at the end, the sound, a hidden tab.
//
//   node --test tests/web/page_test.mjs     with MORV_WEB_DIR (the built page) and
//                                           MORV_CAPTURE (a built adintro-capture) set
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launch, serve } from './browser.mjs';
import { readIndexedPng } from './indexed_png.mjs';

const kWebDir = process.env.MORV_WEB_DIR;
const kCapture = process.env.MORV_CAPTURE;
const kSeed = 4200;
// The first frame (no banner line yet), the first with the banner's first line, and
// frames with the cloud turned and the bars up.
const kFrames = [1, 2, 100, 520];
const kClosingLines = ['', '  MORV BBS   newest SHARE & FREEWARE', '  Call now : (0555) 01 23 45'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server, browser, page, captureDir;

before(async () => {
  assert.ok(kWebDir && kCapture, 'MORV_WEB_DIR and MORV_CAPTURE name the page and adintro-capture');
  captureDir = mkdtempSync(join(tmpdir(), 'morv-web-capture-'));
  execFileSync(kCapture, ['--seed', String(kSeed), '--frames', String(Math.max(...kFrames)), '--out', captureDir]);
  server = await serve(kWebDir);
  browser = await launch();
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
  const last = Math.max(...kFrames);
  await page.waitFor(`adintroPage.times().frames >= ${last}`, last / 70 * 1000 + 10000);
  for (const k of kFrames) {
    const frame = await page.evaluate(`adintroPage.frame(${k})`);
    assert.ok(frame, `frame ${k} was kept`);
    const png = readIndexedPng(readFileSync(join(captureDir, `frame-${String(k).padStart(5, '0')}.png`)));
    const pixels = Buffer.from(frame.pixels, 'base64');
    const palette = Buffer.from(frame.palette, 'base64').map((v) => (v << 2) | (v >> 4));
    assert.equal(png.width * png.height, pixels.length);
    const differing = pixels.reduce((n, v, i) => n + (v !== png.pixels[i] ? 1 : 0), 0);
    assert.equal(differing, 0, `frame ${k}: ${differing} pixels differ`);
    assert.ok(palette.equals(png.palette), `frame ${k}: the palettes differ`);
  }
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

test('nothing went to the console as an error', () => {
  assert.deepEqual(page.errors, []);
});
