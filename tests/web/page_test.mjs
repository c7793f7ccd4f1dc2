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
// A seed beyond what a double holds exactly (2^53 + 1), and frames of its run.
const kLargeSeed = '9007199254740993';
const kLargeSeedFrames = [1, 70, 333];
// Seed texts that the page must take as the capture tool takes them, or refuse as it does.
const kSeedTexts = ['0', '4200', '8640001', '+5', ' 5', '-0', kLargeSeed, '9223372036854775807',
                    '9223372036854775808', '9'.repeat(30), '9'.repeat(400), '', 'abc', '-1', '1e99', '4.5', '5 ',
                    '0x10'];
const kClosingLines = ['', '  MORV BBS   newest SHARE & FREEWARE', '  Call now : (0555) 01 23 45'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server, browser, page, captureDir;

// Writes the capture tool's frames of a seed into a folder of its own; gives the folder.
function capture(seed, frames) {
  const dir = join(captureDir, `seed-${seed}`);
  execFileSync(kCapture, ['--seed', String(seed), '--frames', String(Math.max(...frames)), '--out', dir]);
  return dir;
}

// The frames that the page kept against the capture tool's files in `dir`.
async function assertFramesEqual(dir, frames) {
  for (const k of frames) {
    const frame = await page.evaluate(`adintroPage.frame(${k})`);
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
    assert.equal(notes.some((n) => n.includes('refused') && n.includes('clock')), expected === null, `'${text}': ${notes}`);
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

test('nothing went to the console as an error', () => {
  assert.deepEqual(page.errors, []);
});
