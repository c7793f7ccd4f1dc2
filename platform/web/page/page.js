// The web page of adintro: it loads the program, starts it with a click (which lets the
// browser play sound) and is its screen, keyboard and sound. The program runs on this
// page's own thread; whenever it waits for a time that has not come yet, it yields to the
// browser (platform/web/web_host.h).
//
// ?seed=N stands in for the time of day (hundredths of a second since midnight), read by
// the program as the capture tool reads its --seed: the same seed gives the same pictures.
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
  // How long after the program's time a timer wakes it when no display refresh has.
  const kRefreshSlackMs = 20;
  const kHalfRefresh = Math.round(0.008 * kChipRate);

  // What a key did (KeyAction::Kind in platform/hosted/front/key_map.h).
  const kActionNothing = 0;
  const kActionToggleFullScreen = 3;

  // The one-file page (adintro.html) carries the program and the sound's worklet inside
  // it: { program: a promise of the wasm's bytes, soundUrl: the worklet as a data: URL }.
  const inside = window.adintroInside || null;

  // The seed's text goes to the program as it is: the program reads it as the capture
  // tool reads its --seed.
  const seedText = new URLSearchParams(location.search).get('seed');

  const screenCanvas = document.getElementById('screen');
  const overlay = document.getElementById('start');
  const overlayText = document.getElementById('start-text');
  const againButton = document.getElementById('again');
  const fullScreenButton = document.getElementById('full-screen');
  const notes = document.getElementById('notes');
  const soundButton = document.getElementById('sound');
  const volumeInput = document.getElementById('volume');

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
  let sound = null;  // { context, node, gain, stats } once the first click has opened it

  // The visitor's sound setting, kept for the next visit: on or off, and the volume
  // (0-100, heard as its square).
  const kSettingKey = 'adintro.sound';
  const soundSetting = (() => {
    try {
      const kept = JSON.parse(localStorage.getItem(kSettingKey));
      if (kept && typeof kept.on === 'boolean' && Number.isFinite(kept.volume)) {
        return { on: kept.on, volume: Math.min(100, Math.max(0, kept.volume)) };
      }
    } catch { /* none kept, or no storage here */ }
    return { on: true, volume: 80 };
  })();

  function gainOf(setting) { return setting.on ? (setting.volume / 100) ** 2 : 0; }

  function applySoundSetting() {
    soundButton.textContent = soundSetting.on ? 'sound on' : 'sound off';
    soundButton.setAttribute('aria-pressed', String(soundSetting.on));
    volumeInput.value = String(soundSetting.volume);
    if (sound) sound.gain.gain.setTargetAtTime(gainOf(soundSetting), sound.context.currentTime, 0.015);
    try {
      localStorage.setItem(kSettingKey, JSON.stringify(soundSetting));
    } catch { /* the setting lasts for this visit only */ }
  }

  async function openSound() {
    try {
      const context = new AudioContext({ sampleRate: kChipRate, latencyHint: 'balanced' });
      await context.audioWorklet.addModule(inside ? inside.soundUrl : 'sound.js');
      const node = new AudioWorkletNode(context, 'chip-sound',
                                        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
      const gain = new GainNode(context, { gain: gainOf(soundSetting) });
      node.connect(gain).connect(context.destination);
      const opened = { context, node, gain, stats: { played: 0, silentFrames: 0, peak: 0 } };
      node.port.onmessage = ({ data }) => { opened.stats = data; };
      await context.resume();
      return opened;
    } catch (error) {
      console.warn(`adintro: no sound (${error})`);
      note('This browser gives the page no sound: the intro runs as on a PC without a sound card.');
      soundButton.textContent = 'no sound';
      soundButton.disabled = true;
      volumeInput.disabled = true;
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
    if (inside) {
      programBytes = await inside.program;
    } else {
      const response = await fetch('adintro.wasm');
      if (!response.ok) throw new Error(`adintro.wasm: ${response.status} ${response.statusText}`);
      programBytes = new Uint8Array(await response.arrayBuffer());
    }
    programModule = await WebAssembly.compile(programBytes);
    nextInstance = await newInstance();
    seed = nextInstance._morv_seed();
    if (seed === -1) {
      const shown = seedText.length > 40 ? `${seedText.slice(0, 40)}…` : seedText;
      note(`The seed "${shown}" is refused: it wants a whole number from 0 to 9223372036854775807. ` +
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
    // Lets the program go on from its wait once its time has come: at the display's
    // refresh, which runs it up to the lead ahead, so that it keeps ahead of the sound
    // from one refresh to the next; a refresh also takes a time that comes within half a
    // refresh (the audio clock moves in steps), so that each shows a new picture. A timer
    // that comes a while after the time stands in for refreshes that do not come.
    // Nothing runs while the tab is hidden.
    r.wake = (atRefresh = false) => {
      const w = r.waiting;
      if (!w || document.hidden) return false;
      const early = w.sample - kLead - clock.samples() - (atRefresh ? kHalfRefresh : 0);
      if (early > 0) {
        if (!w.timer) {
          w.timer = setTimeout(() => {
            w.timer = 0;
            r.wake();
          }, early / kChipRate * 1000 + kRefreshSlackMs);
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
    document.documentElement.classList.add('running');
    requestDraw();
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
        const block = samples.slice();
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
        document.documentElement.classList.remove('running');
        requestDraw();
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
  // The program's screen comes as RGBA pixels (320 x 200, or 640 x 200 for the text
  // screen) with the rows that changed since the image before, and fills the largest 4:3
  // rectangle of the picture's area. With a graphics card it is drawn sharp as in the
  // window: as if each pixel were repeated by the whole multiples nearest to the
  // rectangle, then filtered smoothly into it, in one pass of a WebGL shader from a
  // texture of the image's own size into which only the changed rows are uploaded.
  // Where the browser would draw WebGL in software, the image is a canvas of its own
  // size that the compositor scales to the rectangle, each pixel to the nearest: every
  // other way costs a multiple of that there. Nothing is drawn when nothing changed.
  const area = document.getElementById('picture');
  const kVertexShader = `#version 300 es
    in vec2 corner;
    void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;
  // Output pixel p (from the top left) in the repeated image: s = p * repeated / output
  // - 0.5 between its pixels k and k + 1, which are texels floor((k + 0.5) / f) and
  // floor((k + 1.5) / f): the same one (no blend) or neighbours, blended by the texture's
  // linear filter at the fraction of s.
  const kFragmentShader = `#version 300 es
    precision highp float;
    uniform sampler2D image;
    uniform vec2 imageSize, factors, outputSize;
    out vec4 colour;
    void main() {
      vec2 p = vec2(gl_FragCoord.x, outputSize.y - gl_FragCoord.y);
      vec2 s = p * (imageSize * factors / outputSize) - 0.5;
      vec2 k = floor(s);
      vec2 first = floor((k + 0.5) / factors);
      vec2 second = floor((k + 1.5) / factors);
      vec2 blend = mix(vec2(0.0), s - k, vec2(notEqual(first, second)));
      colour = texture(image, (first + 0.5 + blend) / imageSize);
    }`;

  const kSoftwareRenderers = /SwiftShader|llvmpipe|softpipe|Software|Basic Render Driver/i;

  // Whether WebGL 2 is drawn by a graphics card here. Not every browser reports drawing
  // in software as a major performance caveat; the renderer's name says so.
  function webglOnAGraphicsCard() {
    const gl = document.createElement('canvas').getContext('webgl2', { failIfMajorPerformanceCaveat: true });
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return !kSoftwareRenderers.test(renderer);
  }

  function glScreen(canvas, evenInSoftware) {
    if (!evenInSoftware && !webglOnAGraphicsCard()) return null;
    const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false,
                                             premultipliedAlpha: false, preserveDrawingBuffer: false,
                                             failIfMajorPerformanceCaveat: !evenInSoftware });
    if (!gl) return null;
    const program = gl.createProgram();
    for (const [type, source] of [[gl.VERTEX_SHADER, kVertexShader], [gl.FRAGMENT_SHADER, kFragmentShader]]) {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(program, 'corner');
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    const uniform = (name) => gl.getUniformLocation(program, name);
    const [imageSize, factors, outputSize] = ['imageSize', 'factors', 'outputSize'].map(uniform);
    let textureWidth = 0, textureHeight = 0;
    return {
      kind: 'webgl',
      place(w, h) {
        if (canvas.width !== w || canvas.height !== h) {
          canvas.width = w;
          canvas.height = h;
        }
      },
      upload(heap, at, width, height, top, bottom) {
        if (width !== textureWidth || height !== textureHeight) {
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, heap, at);
          textureWidth = width;
          textureHeight = height;
        } else {
          gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, top, width, bottom - top, gl.RGBA, gl.UNSIGNED_BYTE, heap,
                           at + top * width * 4);
        }
      },
      draw({ w, h, fx, fy }) {
        gl.viewport(0, 0, w, h);
        gl.uniform2f(imageSize, textureWidth, textureHeight);
        gl.uniform2f(factors, fx, fy);
        gl.uniform2f(outputSize, w, h);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
    };
  }

  function canvasScreen(canvas) {
    const context = canvas.getContext('2d', { alpha: false });
    canvas.style.imageRendering = 'pixelated';
    return {
      kind: 'canvas',
      place() {},
      upload(heap, at, width, height, top, bottom) {
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
          top = 0;
          bottom = height;
        }
        const pixels = new ImageData(new Uint8ClampedArray(heap.buffer, at, width * height * 4), width, height);
        context.putImageData(pixels, 0, 0, 0, top, width, bottom - top);
      },
      draw() {},
    };
  }

  // ?drawing=webgl or ?drawing=canvas chooses; otherwise WebGL where a graphics card
  // draws it, the canvas where the browser draws in software.
  const drawing = new URLSearchParams(location.search).get('drawing');
  const output = (drawing !== 'canvas' && glScreen(screenCanvas, drawing === 'webgl')) || canvasScreen(screenCanvas);
  let layout = null;  // where the picture is: { key, w, h, fx, fy }
  let displayFrames = 0;
  let frameRequest = 0;

  // Puts the picture's canvas on its 4:3 rectangle in the picture's area.
  function place(m, key, width, height) {
    const ratio = window.devicePixelRatio || 1;
    const l = m._morv_layout(Math.round(area.clientWidth * ratio), Math.round(area.clientHeight * ratio),
                             width, height) >> 2;
    const [x, y, w, h, fx, fy] = m.HEAP32.subarray(l, l + 6);
    Object.assign(screenCanvas.style, { left: `${x / ratio}px`, top: `${y / ratio}px`, width: `${w / ratio}px`,
                                        height: `${h / ratio}px` });
    output.place(w, h, fx, fy);
    layout = { key, w, h, fx, fy };
  }

  // The display's refreshes drive the run: each lets a program whose time has come run
  // its frame first (in the microtask that the wake queues), so that the refresh shows
  // it. They are asked for only while a program runs, and once more for its last screen
  // or a new size.
  function requestDraw() {
    if (!frameRequest) frameRequest = requestAnimationFrame(draw);
  }

  function draw() {
    frameRequest = 0;
    const r = run;
    if (!r) return;
    ++displayFrames;
    if (!r.ended) requestDraw();
    if (r.wake(true)) queueMicrotask(paint);
    else paint();
  }

  function paint() {
    const m = run && run.module;
    if (!m) return;
    const at = m._morv_screen() >> 2;
    const serial = m.HEAPU32[at];
    const width = m.HEAP32[at + 1];
    const height = m.HEAP32[at + 2];
    if (width === 0) return;
    const key = `${area.clientWidth}x${area.clientHeight}x${window.devicePixelRatio} ${width}x${height}`;
    const fresh = serial !== run.drawnSerial;
    if (!fresh && layout && key === layout.key) return;
    if (!layout || key !== layout.key) place(m, key, width, height);
    if (fresh) {
      const rgba = m.HEAPU32[at + 3];
      output.upload(m.HEAPU8, rgba, width, height, m.HEAP32[at + 4], m.HEAP32[at + 5]);
      run.shownImage = { width, height, rgba };
      run.drawnSerial = serial;
      ++run.shown;
    }
    output.draw(layout);
  }

  // ---- the page's controls ------------------------------------------------------------------
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  // The keys that the page's controls use while one has the focus: they stay with it,
  // and are no keystrokes for the program. Tab moves the focus among the controls.
  const kControlKeys = new Set(['Enter', 'NumpadEnter', 'Space', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
                                'Home', 'End', 'PageUp', 'PageDown']);

  function forTheControls(event) {
    if (event.code === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return true;
    return event.target instanceof Element && event.target.closest('#controls') !== null &&
           kControlKeys.has(event.code);
  }

  document.addEventListener('keydown', (event) => {
    if (forTheControls(event)) return;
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
  // A tap (or a click) on the picture is the keystroke that ends the intro, for a
  // visitor without a keyboard: Enter's. A finger that moved (a swipe, a pinch) or came
  // with others is no tap.
  const kTapSlop = 12;  // CSS pixels
  let tap = null;
  area.addEventListener('pointerdown', (event) => {
    const running = run && !run.ended && run.module && !overlay.contains(event.target);
    tap = running && event.isPrimary && event.button === 0 ? { id: event.pointerId, x: event.clientX, y: event.clientY }
                                                             : null;
  });
  area.addEventListener('pointermove', (event) => {
    if (tap && (event.pointerId !== tap.id || Math.hypot(event.clientX - tap.x, event.clientY - tap.y) > kTapSlop)) {
      tap = null;
    }
  });
  area.addEventListener('pointercancel', () => { tap = null; });
  area.addEventListener('pointerup', (event) => {
    const tapped = tap && event.pointerId === tap.id;
    tap = null;
    if (tapped && run && !run.ended && run.module) run.module._morv_key(kKeyPlaces.Enter, 0, 0);
  });
  // A control used with the mouse or a finger gives the focus back, so that the keys go
  // to the intro again; one reached by Tab keeps it.
  document.getElementById('controls').addEventListener('pointerup', () => {
    queueMicrotask(() => {
      if (document.activeElement && document.activeElement.closest('#controls')) document.activeElement.blur();
    });
  });
  soundButton.addEventListener('click', () => {
    soundSetting.on = !soundSetting.on;
    applySoundSetting();
  });
  volumeInput.addEventListener('input', () => {
    soundSetting.volume = Number(volumeInput.value);
    if (soundSetting.volume > 0) soundSetting.on = true;
    applySoundSetting();
  });
  applySoundSetting();
  againButton.addEventListener('click', () => { if (run && run.ended) startRun(); });
  fullScreenButton.addEventListener('click', toggleFullScreen);
  window.addEventListener('resize', requestDraw);
  document.addEventListener('fullscreenchange', requestDraw);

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
    // The screen's image as the page showed it last, and where the page shows it (CSS
    // pixels), the area it is in, and how it is drawn.
    screen() {
      const m = run && run.module;
      if (!m || !run.shownImage) return null;
      const { width, height, rgba } = run.shownImage;
      const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
      return { width, height, rgba: base64(m.HEAPU8.subarray(rgba, rgba + width * height * 4)), drawing: output.kind,
               rect: box(screenCanvas), area: box(area), ratio: window.devicePixelRatio || 1 };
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
                            leadSeconds: kLeadSeconds, gain: sound.gain.gain.value, ...sound.stats } : null),
    soundSetting: () => ({ ...soundSetting }),
    times() {
      const m = run && run.module;
      if (!m) return null;
      const at = m._morv_times() >> 3;
      const t = m.HEAPF64.subarray(at, at + 5);
      return { programMs: t[0], soundMs: t[1], yields: t[2], retraces: t[3], frames: t[4], picturesShown: run.shown,
               displayFrames, drawing: output.kind, seconds: (performance.now() - run.started) / 1000 };
    },
  };

  loadProgram().then(() => {
    overlayText.textContent = 'Click to start';
  }, (error) => {
    overlayText.textContent = 'The program could not be loaded.';
    console.error(`adintro: ${error}`);
  });
})();
