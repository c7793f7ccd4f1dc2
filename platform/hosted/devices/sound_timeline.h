// The sound timeline: the timer tick (1,193,182 / 65,536 Hz, the BIOS's INT 1Ch) at its
// exact places among the chip's output samples (3,579,545 / 72 Hz), which the AdLib card
// makes. Whoever runs it keeps the music's tempo: a sound device's callback, a tick
// thread, or the program's own waits on the virtual clock.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/hosted/devices/adlib_card.h"
#include "platform/hosted/devices/observer.h"
#include "platform/hosted/devices/timing.h"
#include "platform/interrupts.h"

namespace hosted {

class SoundTimeline {
 public:
  SoundTimeline(SoundClock& sound, AdlibCard& card, Observers& observers)
      : sound_(sound), card_(card), observers_(observers) {}

  // Output samples made so far, and timer ticks run so far.
  uint64_t samples();
  uint64_t ticks();
  // Runs the timeline up to (not including) output sample `sample`: each timer tick, with
  // its hooked routine, before the sample it falls in, and the samples. They go to `out`
  // when it is given (room for sample - samples()), and to the observers.
  void RunSoundTo(uint64_t sample, int16_t* out = nullptr);
  // The sample before which the next timer tick runs (RunSoundTo(it + 1) runs it).
  uint64_t NextTickSample();
  // How many output samples it takes for every write sent to the chip so far to land
  // and be heard: RunSoundTo(it) finishes what the chip was told, so that a recording of
  // the chip ends after its last write.
  uint64_t ChipWritesHeardBy();

  // The routine that each tick calls. Once a new routine is hooked, the old one is not
  // running and is not called again.
  void HookTimerTick(InterruptRoutine routine);
  bool timer_tick_hooked();

 private:
  SoundClock& sound_;
  AdlibCard& card_;
  Observers& observers_;
  InterruptRoutine tick_routine_ = nullptr;
  uint64_t ticks_ = 0;
  uint64_t tick_phase_ = 0;  // exact accumulator of ticks in samples
};

}  // namespace hosted
