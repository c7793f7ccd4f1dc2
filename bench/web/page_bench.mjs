// The web page's figures: its size as a browser fetches it, and a run of the intro in
// headless Chromium: the program's own time per emulated refresh, the pictures shown and
// the display's rate against the emulated refresh, the sound's latency and its gaps.
//
//   NODE_PATH=/usr/share/nodejs node bench/web/page_bench.mjs build/web [SECONDS]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launch, serve } from '../../tests/web/browser.mjs';

const dir = process.argv[2] || 'build/web';
const seconds = Number(process.argv[3] || 30);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let raw = 0, gzipped = 0;
for (const file of ['index.html', 'page.js', 'sound.js', 'adintro.js', 'adintro.wasm']) {
  const bytes = readFileSync(join(dir, file));
  const packed = gzipSync(bytes).length;
  raw += bytes.length;
  gzipped += packed;
  console.log(`${file.padEnd(14)} ${String(bytes.length).padStart(8)} bytes, ${String(packed).padStart(7)} gzip`);
}
console.log(`${'the page'.padEnd(14)} ${String(raw).padStart(8)} bytes, ${String(gzipped).padStart(7)} gzip ` +
            `(${(gzipped / 1024).toFixed(1)} KB as transferred; the goal is at most 300 KB)`);

const server = await serve(dir);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitFor("adintroPage.state() === 'ready'");
  await page.click(100, 100);
  // The first second (the sound opening, the player's probe) is left out.
  await page.waitFor('adintroPage.times() && adintroPage.times().frames > 70');
  const first = await page.evaluate('adintroPage.times()');
  await sleep(seconds * 1000);
  const last = await page.evaluate('adintroPage.times()');
  const sound = await page.evaluate('adintroPage.sound()');
  const span = last.seconds - first.seconds;
  const refreshes = last.retraces - first.retraces;
  const per = (key) => ((last[key] - first[key]) / refreshes).toFixed(3);
  console.log(`over ${span.toFixed(1)} s of the intro in headless Chromium:`);
  console.log(`  emulated refresh        ${(refreshes / span).toFixed(3)} Hz (70.086 on a VGA)`);
  console.log(`  display                 ${((last.displayFrames - first.displayFrames) / span).toFixed(2)} Hz`);
  console.log(`  pictures shown          ${((last.picturesShown - first.picturesShown) / span).toFixed(2)} a second`);
  console.log(`  the program's own time  ${per('programMs')} ms a refresh (the goal is under 1 ms)`);
  console.log(`  the machine's sound     ${per('soundMs')} ms a refresh (chip samples, timer ticks)`);
  if (sound) {
    const latency = sound.leadSeconds + sound.baseLatency + (sound.outputLatency || 0);
    console.log(`  sound                   ${sound.sampleRate.toFixed(1)} Hz, ${sound.state}; latency ` +
                `${(latency * 1000).toFixed(0)} ms (lead ${(sound.leadSeconds * 1000).toFixed(0)}, context ` +
                `${(sound.baseLatency * 1000).toFixed(0)}, output ${((sound.outputLatency || 0) * 1000).toFixed(0)}); ` +
                `${sound.silentFrames} samples of gaps`);
  }
  if (page.errors.length) console.log(`console errors: ${page.errors.join('; ')}`);
} finally {
  await browser.close();
  server.close();
}
