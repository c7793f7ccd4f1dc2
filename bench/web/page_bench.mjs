// The web page's figures: its size as a browser fetches it, and runs in headless
// Chromium at three window sizes: the browser's whole CPU by process while the intro
// runs, beside a bare 320 x 200 canvas redrawn every display frame (bare_canvas.html,
// what any such animation costs here), the pictures shown a second, the program's own
// time, the sound; then the CPU of the page before the click and after the end, beside a
// blank page.
//
//   NODE_PATH=/usr/share/nodejs node bench/web/page_bench.mjs build/web [SECONDS]
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { launch, serve, serveInAFolder } from '../../tests/web/browser.mjs';

const dir = process.argv[2] || 'build/web';
const seconds = Number(process.argv[3] || 10);
const query = process.argv[4] || '';
const kSizes = [[640, 480], [1280, 960], [1920, 1440]];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let raw = 0, gzipped = 0;
for (const file of ['index.html', 'page.js', 'sound.js', 'adintro.js', 'adintro.wasm']) {
  const bytes = readFileSync(join(dir, file));
  const packed = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gzipped += packed;
  console.log(`${file.padEnd(14)} ${String(bytes.length).padStart(8)} bytes, ${String(packed).padStart(7)} gzip`);
}
console.log(`${'the page'.padEnd(14)} ${String(raw).padStart(8)} bytes, ${String(gzipped).padStart(7)} gzip ` +
            `(${(gzipped / 1024).toFixed(1)} KB as transferred)`);

const pageServer = await serveInAFolder(dir, 'adintro');
const benchServer = await serve(dirname(fileURLToPath(import.meta.url)));

// The CPU that the browser's processes use over `span` seconds, in % of a core, by type.
async function cpuOver(browser, span) {
  const before = browser.cpuByType();
  const started = performance.now();
  await sleep(span * 1000);
  const after = browser.cpuByType();
  const elapsed = (performance.now() - started) / 1000;
  const byType = {};
  let total = 0;
  for (const [type, used] of Object.entries(after)) {
    byType[type] = (used - (before[type] ?? 0)) / elapsed * 100;
    total += byType[type];
  }
  return { total, byType };
}

const percent = ({ total, byType }) =>
  `${total.toFixed(1).padStart(5)} % (${Object.entries(byType).filter(([, v]) => v >= 0.05)
    .map(([type, v]) => `${type} ${v.toFixed(1)}`).join(', ')})`;

async function withBrowser([w, h], run) {
  const browser = await launch({ args: [`--window-size=${w},${h}`] });
  try {
    const page = await browser.newPage();
    return await run(browser, page);
  } finally {
    await browser.close();
  }
}

for (const size of kSizes) {
  const label = `${size[0]} x ${size[1]}`;
  const bare = await withBrowser(size, async (browser, page) => {
    await page.goto(`${benchServer.url}bare_canvas.html`);
    await sleep(2000);
    const first = await page.evaluate('window.shown');
    const cpu = await cpuOver(browser, seconds);
    return { cpu, shown: (await page.evaluate('window.shown') - first) / seconds };
  });
  const intro = await withBrowser(size, async (browser, page) => {
    await page.goto(`${pageServer.url}${query}`);
    await page.waitFor("adintroPage.state() === 'ready'");
    await page.click(10, 10);
    // The first second (the sound opening, the player's probe) is left out.
    await page.waitFor('adintroPage.times() && adintroPage.times().frames > 70');
    const first = await page.evaluate('adintroPage.times()');
    const cpu = await cpuOver(browser, seconds);
    const last = await page.evaluate('adintroPage.times()');
    const sound = await page.evaluate('adintroPage.sound()');
    if (page.errors.length) console.log(`console errors: ${page.errors.join('; ')}`);
    return { cpu, first, last, sound };
  });
  const { first, last, sound } = intro;
  const span = last.seconds - first.seconds;
  const refreshes = last.retraces - first.retraces;
  const per = (key) => ((last[key] - first[key]) / refreshes).toFixed(3);
  console.log(`\n${label}, over ${seconds} s:`);
  console.log(`  the intro, the browser's CPU    ${percent(intro.cpu)}`);
  console.log(`  a bare canvas, the browser's CPU ${percent(bare.cpu)}; ${bare.shown.toFixed(1)} pictures a second`);
  console.log(`  the intro against the bare canvas  ${(intro.cpu.total / bare.cpu.total).toFixed(2)} times`);
  console.log(`  emulated refresh        ${(refreshes / span).toFixed(3)} Hz (70.086 on a VGA)`);
  console.log(`  drawing                 ${last.drawing}`);
  console.log(`  display                 ${((last.displayFrames - first.displayFrames) / span).toFixed(2)} Hz`);
  console.log(`  pictures shown          ${((last.picturesShown - first.picturesShown) / span).toFixed(2)} a second`);
  console.log(`  the program's own time  ${per('programMs')} ms a refresh, the machine's sound ${per('soundMs')} ms`);
  if (sound) {
    const latency = sound.leadSeconds + sound.baseLatency + (sound.outputLatency || 0);
    console.log(`  sound                   ${sound.sampleRate.toFixed(1)} Hz, ${sound.state}; latency ` +
                `${(latency * 1000).toFixed(0)} ms (lead ${(sound.leadSeconds * 1000).toFixed(0)}, context ` +
                `${(sound.baseLatency * 1000).toFixed(0)}, output ${((sound.outputLatency || 0) * 1000).toFixed(0)}); ` +
                `${sound.silentFrames} samples of gaps`);
  }
}

// Idle: a blank page, the page before the click, and after the end.
const idle = await withBrowser([1280, 960], async (browser, page) => {
  await page.goto('about:blank');
  await sleep(1000);
  const blank = await cpuOver(browser, seconds);
  await page.goto(pageServer.url);
  await page.waitFor("adintroPage.state() === 'ready'");
  await sleep(1000);
  const before = await cpuOver(browser, seconds);
  await page.click(10, 10);
  await page.waitFor('adintroPage.times() && adintroPage.times().frames > 70');
  await page.press('Escape', 'Escape', { keyCode: 27 });
  await page.waitFor("adintroPage.state() === 'ended'");
  await sleep(1500);  // the sound's last half second, then it rests
  const after = await cpuOver(browser, seconds);
  return { blank, before, after };
});
console.log(`\nidle at 1280 x 960, over ${seconds} s:`);
console.log(`  a blank page            ${percent(idle.blank)}`);
console.log(`  before the click        ${percent(idle.before)}`);
console.log(`  after the end           ${percent(idle.after)}`);
pageServer.close();
benchServer.close();
