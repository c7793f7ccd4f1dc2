// A headless Chromium driven over its DevTools protocol (Debian's chromium, Debian's
// node-ws for the socket), and a static file server for the page on 127.0.0.1.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, existsSync, statSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const WebSocket = require('ws');

const kMimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves the files of `root` on a free port of 127.0.0.1; resolves to { url, close }.
export function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    let file = join(root, path);
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!file.startsWith(root) || !existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kMimeTypes[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Serves the page's folder `dir` with the project's own server (platform/web/serve_page.py,
// what ./dev.sh web runs) on a free port, in the subfolder `folder` of a site (as a page
// put on a static host beside other things); resolves to { url, close }.
export async function serveInAFolder(dir, folder) {
  const site = mkdtempSync(join(tmpdir(), 'morv-web-site-'));
  mkdirSync(join(site, dirname(folder)), { recursive: true });
  symlinkSync(resolve(dir), join(site, folder));
  const script = fileURLToPath(new URL('../../platform/web/serve_page.py', import.meta.url));
  const child = spawn('python3', [script, '--port', '0', site], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((done, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (found) done(found[0]);
    });
    child.once('exit', (code) => fail(new Error(`serve_page.py ended with ${code}`)));
  });
  return {
    url: `${address}${folder}/`,
    close() {
      child.kill();
      rmSync(site, { recursive: true, force: true });
    },
  };
}

// The process `root` and every process below it.
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  const found = [root];
  for (let i = 0; i < found.length; ++i) found.push(...(children.get(found[i]) ?? []));
  return found;
}

// Starts Chromium headless with a new, empty profile; resolves to a Browser once its
// DevTools socket answers. Chromium's sandbox cannot run as root: only then is it off.
export async function launch({ executable = '/usr/bin/chromium', args = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'morv-chromium-'));
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  const child = spawn(executable, [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ...(asRoot ? ['--no-sandbox'] : []), '--mute-audio', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    ...args, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const portFile = join(profile, 'DevToolsActivePort');
  for (let i = 0; !existsSync(portFile) || readFileSync(portFile, 'utf8').split('\n').length < 2; ++i) {
    if (i > 200 || child.exitCode !== null) {
      child.kill();
      throw new Error(`chromium did not start:\n${stderr}`);
    }
    await sleep(50);
  }
  const [port, path] = readFileSync(portFile, 'utf8').split('\n');
  const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`);
  await new Promise((resolve, reject) => { socket.once('open', resolve); socket.once('error', reject); });
  return new Browser(child, socket, profile);
}

export class Browser {
  constructor(child, socket, profile) {
    this.child = child;
    this.socket = socket;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    socket.on('message', (data) => {
      const message = JSON.parse(data);
      if (message.id && this.pending.has(message.id)) {
        const { resolve, reject, method } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    });
  }

  // Sends a protocol command (to a page's session when `session` is given).
  send(method, params = {}, session = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (session) message.sessionId = session;
    this.socket.send(JSON.stringify(message));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  // A new tab, attached; resolves to a Page.
  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    this.listeners.push((message) => { if (message.sessionId === sessionId) page.onEvent(message); });
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Page.enable');
    return page;
  }

  // The CPU time (seconds, user and system) that each of the browser's processes has
  // used so far, by the process's type (browser, renderer, gpu-process, utility, ...).
  cpuByType() {
    const byType = {};
    const tick = 100;  // the kernel's clock ticks a second (USER_HZ)
    for (const pid of descendants(this.child.pid)) {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const seconds = (Number(fields[11]) + Number(fields[12])) / tick;
        const type = /--type=([a-z-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1] ?? 'browser';
        byType[type] = (byType[type] ?? 0) + seconds;
      } catch { /* the process ended meanwhile */ }
    }
    return byType;
  }

  async close() {
    try { await this.send('Browser.close'); } catch { /* already gone */ }
    await Promise.race([new Promise((resolve) => this.child.once('exit', resolve)), sleep(5000)]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    this.socket.terminate();
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, session, target) {
    this.browser = browser;
    this.session = session;
    this.target = target;
    this.errors = [];   // console errors, uncaught exceptions, error log entries
    this.messages = []; // every console line
  }

  send(method, params = {}) { return this.browser.send(method, params, this.session); }

  onEvent({ method, params }) {
    if (method === 'Runtime.consoleAPICalled') {
      const text = params.args.map((a) => a.value ?? a.description ?? '').join(' ');
      this.messages.push(`${params.type}: ${text}`);
      if (params.type === 'error' || params.type === 'assert') this.errors.push(`console.${params.type}: ${text}`);
    } else if (method === 'Runtime.exceptionThrown') {
      const d = params.exceptionDetails;
      this.errors.push(`exception: ${d.exception?.description ?? d.text}`);
    } else if (method === 'Log.entryAdded' && params.entry.level === 'error') {
      this.errors.push(`log: ${params.entry.text} ${params.entry.url ?? ''}`);
    }
  }

  async goto(url) {
    const loaded = new Promise((resolve) => {
      const listener = (message) => {
        if (message.sessionId === this.session && message.method === 'Page.loadEventFired') resolve();
      };
      this.browser.listeners.push(listener);
    });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // Evaluates an expression in the page (awaiting a promise) and gives its value.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) {
      throw new Error(`${expression}: ${result.exceptionDetails.exception?.description ?? result.exceptionDetails.text}`);
    }
    return result.result.value;
  }

  // Waits until an expression is truthy in the page; gives its value.
  async waitFor(expression, timeoutMs = 10000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
      await sleep(50);
    }
  }

  async click(x, y) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
    }
  }

  // A tap of one finger, as a touch screen gives it (touch emulation on).
  async tap(x, y) {
    await this.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await this.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  // A touch gesture: the fingers at `points(t)` as t goes from 0 to 1 in ten steps a
  // display frame apart (each point { x, y, id }).
  async touchGesture(points) {
    await this.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(0) });
    for (let i = 1; i <= 10; ++i) {
      await sleep(16);
      await this.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(i / 10) });
    }
    await this.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  // A key press and release: `code` as KeyboardEvent.code names it, `key` its value.
  async press(code, key, { modifiers = 0, keyCode = 0 } = {}) {
    const base = { code, key, modifiers, windowsVirtualKeyCode: keyCode };
    await this.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }
}
