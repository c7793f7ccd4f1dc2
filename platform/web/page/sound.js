// The page's sound: an audio worklet that plays the chip's samples in the order the
// program's side made them. The audio context runs at the chip's own rate (3,579,545 / 72
// Hz), so the browser's own resampling to the sound device is the only one.
//
// Messages from the page: { samples: Int16Array } queues them, { end: true } says no
// more are coming, { reset: true } starts again. To the page, four times a second:
// { played, silentFrames, peak }: the samples played, the frames that had to be silent
// because none had come (a gap), and the largest magnitude played.
class ChipSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.reset();
    this.port.onmessage = ({ data }) => {
      if (data.samples) {
        this.queue.push(data.samples);
        this.started = true;
      } else if (data.end) {
        this.ended = true;
      } else if (data.reset) {
        this.reset();
      }
    };
  }

  reset() {
    this.queue = [];
    this.at = 0;  // in the first queued block
    this.started = false;
    this.ended = false;
    this.played = 0;
    this.silentFrames = 0;
    this.peak = 0;
    this.sinceReport = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.queue.length > 0) {
      const block = this.queue[0];
      const n = Math.min(block.length - this.at, out.length - i);
      for (let k = 0; k < n; ++k) {
        const v = block[this.at + k] / 32768;
        out[i + k] = v;
        if (v > this.peak) this.peak = v;
        else if (-v > this.peak) this.peak = -v;
      }
      i += n;
      this.at += n;
      if (this.at === block.length) {
        this.queue.shift();
        this.at = 0;
      }
    }
    this.played += i;
    if (i < out.length) {
      out.fill(0, i);
      if (this.started && !this.ended) this.silentFrames += out.length - i;
    }
    this.sinceReport += out.length;
    if (this.sinceReport >= sampleRate / 4) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, silentFrames: this.silentFrames, peak: this.peak });
    }
    return true;
  }
}

registerProcessor('chip-sound', ChipSound);
