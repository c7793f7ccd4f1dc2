// The web page of adintro: it loads the program, starts it with a click (which lets the
// browser play sound) and is its screen, keyboard and sound. The program runs on this
// page's own thread; whenever it waits for a time that has not come yet, it yields to the
// browser (platform/web/web_host.h).
//
// ?seed=N stands in for the time of day (hundredths of a second since midnight), as the
// capture tool's --seed does: the same seed gives the same pictures.
'use strict';

(() => {
  // The chip's sample rate: the program's side counts time in its samples.
  const kChipRate = 3579545 / 72;
  // How far the machine may run ahead of what the sound has played: the sound's buffer.
  const kLeadSeconds = 0.04;
  const kLead = Math.round(kLeadSeconds * kChipRate);
  // The audio context's time moves in steps (about 10 ms in Chromium); the page's own
  // clock fills in between them, for at most this long.
  const kAudioStepMs = 12;

  // What a key did (KeyAction::Kind in platform/hosted/front/key_map.h).
  const kActionNothing = 0;
  const kActionToggleFullScreen = 3;

  // The seed's text goes to the program as it is: the program reads it as the capture
  // tool reads its --seed.
  const seedText = new URLSearchParams(location.search).get('seed');

  const screenCanvas = document.getElementById('screen');
  const screen = screenCanvas.getContext('2d', { alpha: false });
  const overlay = document.getElementById('start');
  const overlayText = document.getElementById('start-text');
  const againButton = document.getElementById('again');
  const fullScreenButton = document.getElementById('full-screen');
  const notes = document.getElementById('notes');

  // ---- keys ---------------------------------------------------------------------------
  // KeyboardEvent.code names the key's place; the program's key map takes its USB HID
  // usage (keyboard page).
  const kKeyPlaces = (() => {
    const places = {
      Enter: 0x28, Escape: 0x29, Backspace: 0x2A, Tab: 0x2B, Space: 0x2C, Minus: 0x2D, Equal: 0x2E,
      BracketLeft: 0x2F, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33, Quote: 0x34,
      Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, PrintScreen: 0x46, ScrollLock: 0x47,
      Pause: 0x48, Insert: 0x49, Home: 0x4A, PageUp: 0x4B, Delete: 0x4C, End: 0x4D, PageDown: 0x4E,
      ArrowRight: 0x4F, ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52, NumpadDivide: 0x54,
      NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadEnter: 0x58,
      Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64,
    };
    for (let i = 0; i < 26; ++i) places[`Key${String.fromCharCode(65 + i)}`] = 0x04 + i;
    for (let i = 1; i <= 9; ++i) places[`Digit${i}`] = 0x1E + i - 1;
    places.Digit0 = 0x27;
    for (let i = 1; i <= 12; ++i) places[`F${i}`] = 0x3A + i - 1;
    for (let i = 1; i <= 9; ++i) places[`Numpad${i}`] = 0x59 + i - 1;
    return places;
  })();

  function modifierBits(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
           (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
  }

  // The letter that the browser's layout puts on the key, for Ctrl+C by the layout.
  function layoutLetter(event) {
    return /^[a-zA-Z]$/.test(event.key) ? event.key.toLowerCase().charCodeAt(0) : 0;
  }

  // ---- the sound ----------------------------------------------------------------------
  let sound = null;  // { context, node, stats } once the first click has opened it

  async function openSound() {
    try {
      const context = new AudioContext({ sampleRate: kChipRate, latencyHint: 'interactive' });
      await context.audioWorklet.addModule('sound.js');
      const node = new AudioWorkletNode(context, 'chip-sound',
                                        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
      node.connect(context.destination);
      const opened = { context, node, stats: { played: 0, silentFrames: 0, peak: 0 } };
      node.port.onmessage = ({ data }) => { opened.stats = data; };
      await context.resume();
      return opened;
    } catch (error) {
      console.warn(`adintro: no sound (${error})`);
      return null;
    }
  }

  // ---- the clock ----------------------------------------------------------------------
  // The page's time in chip samples since the run started: the sound's frames played
  // (the audio context runs at the chip's rate), or without sound the page's clock. It
  // stands still while the tab is hidden: the audio context is suspended then, and the
  // page's clock is set back by the hidden time.
  class PageClock {
    constructor(context) {
      this.context = context;
      this.offset = 0;
      this.hiddenAt = null;
      this.audioFrames = -1;
      this.audioMoved = 0;
      this.offset = this.raw();
    }

    raw() {
      const now = performance.now();
      if (!this.context) return Math.round(now / 1000 * kChipRate);
      const frames = Math.round(this.context.currentTime * this.context.sampleRate);
      if (frames !== this.audioFrames) {
        this.audioFrames = frames;
        this.audioMoved = now;
      }
      return frames + Math.round(Math.min(now - this.audioMoved, kAudioStepMs) / 1000 * kChipRate);
    }

    samples() { return this.raw() - this.offset; }

    // Time from here on leaves out `samples` of it.
    skip(samples) { this.offset += samples; }

    hide() {
      if (this.context) this.context.suspend();
      else this.hiddenAt = this.raw();
    }

    show() {
      if (this.context) this.context.resume();
      else if (this.hiddenAt !== null) this.skip(this.raw() - this.hiddenAt);
      this.hiddenAt = null;
    }
  }

  // ---- the program's wasm, fetched once --------------------------------------------------
  let programBytes = null;
  let programModule = null;
  // The instance that the next run starts, made ahead of the click.
  let nextInstance = null;
  // The seed as the program takes it (morv_seed): the time of day, -1 refused, -2 none.
  let seed = -2;
  let loaded = false;

  async function loadProgram() {
    const response = await fetch('adintro.wasm');
    if (!response.ok) throw new Error(`adintro.wasm: ${response.status} ${response.statusText}`);
    programBytes = new Uint8Array(await response.arrayBuffer());
    programModule = await WebAssembly.compile(programBytes);
    nextInstance = await newInstance();
    seed = nextInstance._morv_seed();
    if (seed === -1) {
      note(`The seed "${seedText}" is refused: it wants a whole number from 0 to 9223372036854775807. ` +
           'The time of day comes from the clock.');
    }
    loaded = true;
  }

  // A new instance of the program, its main not yet called: a run hands it its `page`.
  function newInstance() {
    return createAdintro({
      page: { seedText: () => seedText },
      noInitialRun: true,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(programModule, imports).then((instance) => receive(instance));
        return {};
      },
    });
  }

  function note(text) {
    const line = document.createElement('p');
    line.textContent = text;
    notes.append(line);
  }

  // ---- a run ----------------------------------------------------------------------------
  let run = null;
  let runs = 0;
  const wantedFrames = new Set();  // the test hook's frames

  function startRun() {
    const clock = new PageClock(sound ? sound.context : null);
    const r = { module: null, clock, ended: false, exitCode: null, frames: new Map(), started: performance.now(),
                shown: 0, drawnSerial: -1, waiting: null };
    // Lets the program go on from its wait once its time has come: from a timer set for
    // then, or from the display's refresh if that comes first. Nothing runs while the tab
    // is hidden.
    r.wake = () => {
      const w = r.waiting;
      if (!w || document.hidden) return false;
      const early = w.sample - kLead - clock.samples();
      if (early > 0) {
        if (!w.timer) {
          w.timer = setTimeout(() => {
            w.timer = 0;
            r.wake();
          }, Math.max(1, early / kChipRate * 1000));
        }
        return false;
      }
      clearTimeout(w.timer);
      r.waiting = null;
      w.resolve();
      return true;
    };
    run = r;
    ++runs;
    if (sound) {
      sound.node.port.postMessage({ reset: true });
      sound.context.resume();
    }
    overlay.hidden = true;
    againButton.hidden = true;
    const page = {
      mayRunTo(sample) {
        const now = clock.samples();
        if (sample < now) clock.skip(now - sample);  // the machine fell behind: on from here
        return sample <= clock.samples() + kLead;
      },
      waitForSample(sample) {
        return new Promise((resolve) => {
          r.waiting = { sample, resolve, timer: 0 };
          r.wake();
        });
      },
      play(samples) {
        if (!sound) return;
        const block = new Float32Array(samples.length);
        for (let i = 0; i < samples.length; ++i) block[i] = samples[i] / 32768;
        sound.node.port.postMessage({ samples: block }, [block.buffer]);
      },
      hasSound: () => sound !== null,
      seedText: () => seedText,
      timeOfDayHundredths() {
        const d = new Date();
        return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 + Math.floor(d.getMilliseconds() / 10);
      },
      programFile: () => programBytes,
      frameEnded(frame, picture) {
        if (wantedFrames.has(frame)) r.frames.set(frame, picture());
      },
      programEnded(exitCode) {
        r.ended = true;
        r.exitCode = exitCode;
        if (sound) {
          sound.node.port.postMessage({ end: true });
          // What was queued is played out; then the sound rests until the next run.
          setTimeout(() => { if (run === r) sound.context.suspend(); }, 500);
        }
        againButton.hidden = false;
        againButton.focus();
      },
    };
    const instance = nextInstance || newInstance();
    nextInstance = null;
    Promise.resolve(instance).then((module) => {
      module.page = page;
      r.module = module;
      module.callMain([]);
    });
  }

  let starting = false;

  async function start() {
    if (run || starting || !loaded) return;
    starting = true;
    overlayText.textContent = 'Starting…';
    sound = await openSound();
    startRun();
  }

  // ---- the screen -------------------------------------------------------------------------
  // The program's screen as RGBA pixels, then sharp as in the window: each pixel repeated
  // by whole multiples (nearest), then filtered into the 4:3 rectangle.
  const image = document.createElement('canvas');
  const sharp = document.createElement('canvas');
  let layoutKey = '';
  let displayFrames = 0;

  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    screenCanvas.width = Math.max(1, Math.round(screenCanvas.clientWidth * ratio));
    screenCanvas.height = Math.max(1, Math.round(screenCanvas.clientHeight * ratio));
    layoutKey = '';
  }

  function draw() {
    requestAnimationFrame(draw);
    ++displayFrames;
    // A program whose time has come runs its frame first (in the microtask that the
    // wake queues), so that this refresh shows it.
    if (run && run.wake()) queueMicrotask(paint);
    else paint();
  }

  function paint() {
    const m = run && run.module;
    if (!m) return;
    const at = m._morv_screen() >> 2;
    const serial = m.HEAPU32[at];
    const width = m.HEAP32[at + 1];
    const height = m.HEAP32[at + 2];
    const key = `${screenCanvas.width}x${screenCanvas.height} ${width}x${height}`;
    if (width === 0 || (serial === run.drawnSerial && key === layoutKey)) return;
    if (serial !== run.drawnSerial) {
      const rgba = m.HEAPU32[at + 3];
      image.width = width;
      image.height = height;
      image.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, rgba, width * height * 4),
                                                        width, height), 0, 0);
      run.drawnSerial = serial;
      ++run.shown;
    }
    const l = m._morv_layout(screenCanvas.width, screenCanvas.height, width, height) >> 2;
    const [x, y, w, h, fx, fy] = m.HEAP32.subarray(l, l + 6);
    if (sharp.width !== width * fx || sharp.height !== height * fy) {
      sharp.width = width * fx;
      sharp.height = height * fy;
    }
    const s = sharp.getContext('2d');
    s.imageSmoothingEnabled = false;
    s.drawImage(image, 0, 0, sharp.width, sharp.height);
    if (key !== layoutKey) {
      screen.fillStyle = '#000';
      screen.fillRect(0, 0, screenCanvas.width, screenCanvas.height);
      layoutKey = key;
    }
    screen.imageSmoothingEnabled = true;
    screen.imageSmoothingQuality = 'low';
    screen.drawImage(sharp, x, y, w, h);
  }

  // ---- the page's controls ------------------------------------------------------------------
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  document.addEventListener('keydown', (event) => {
    if (!run) {
      if (event.code === 'Enter' || event.code === 'Space') {
        event.preventDefault();
        start();
      }
      return;
    }
    if (run.ended || !run.module) return;
    const action = run.module._morv_key(kKeyPlaces[event.code] || 0, modifierBits(event), layoutLetter(event));
    if (action === kActionToggleFullScreen && !event.repeat) toggleFullScreen();
    if (action !== kActionNothing) event.preventDefault();
  });

  document.addEventListener('visibilitychange', () => {
    if (!run || run.ended) return;
    if (document.hidden) {
      run.clock.hide();
    } else {
      run.clock.show();
      run.wake();
    }
  });

  overlay.addEventListener('click', start);
  againButton.addEventListener('click', () => { if (run && run.ended) startRun(); });
  fullScreenButton.addEventListener('click', toggleFullScreen);
  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);

  // ---- what tests and benchmarks read ----------------------------------------------------
  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  window.adintroPage = {
    state: () => (!loaded ? 'loading' : !run ? 'ready' : run.ended ? 'ended' : 'running'),
    runs: () => runs,
    seed: () => seed,
    notes: () => [...notes.children].map((p) => p.textContent),
    exitCode: () => (run ? run.exitCode : null),
    // Frames (from 1) whose pictures the next runs keep.
    wantFrames(frames) { for (const f of frames) wantedFrames.add(f); },
    frame(k) {
      const f = run && run.frames.get(k);
      return f ? { pixels: base64(f.pixels), palette: base64(f.palette) } : null;
    },
    textRows() {
      const m = run && run.module;
      if (!m) return [];
      const rows = [];
      for (let row = 0; row < 25; ++row) {
        let at = m._morv_text_row(row);
        let text = '';
        while (m.HEAPU8[at]) text += String.fromCharCode(m.HEAPU8[at++]);
        rows.push(text);
      }
      return rows;
    },
    sound: () => (sound ? { state: sound.context.state, sampleRate: sound.context.sampleRate,
                            baseLatency: sound.context.baseLatency, outputLatency: sound.context.outputLatency,
                            leadSeconds: kLeadSeconds, ...sound.stats } : null),
    times() {
      const m = run && run.module;
      if (!m) return null;
      const at = m._morv_times() >> 3;
      const t = m.HEAPF64.subarray(at, at + 5);
      return { programMs: t[0], soundMs: t[1], yields: t[2], retraces: t[3], frames: t[4], picturesShown: run.shown,
               displayFrames, seconds: (performance.now() - run.started) / 1000 };
    },
  };

  fitCanvas();
  requestAnimationFrame(draw);
  loadProgram().then(() => {
    overlayText.textContent = 'Click to start';
  }, (error) => {
    overlayText.textContent = 'The program could not be loaded.';
    console.error(`adintro: ${error}`);
  });
})();
