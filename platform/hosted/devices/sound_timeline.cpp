#include "platform/hosted/devices/sound_timeline.h"

namespace hosted {

namespace {
// Ticks and samples: a tick falls every (3,579,545 / 72) / (1,193,182 / 65,536)
// = 14,661,816,320 / 5,369,319 samples, about 2730.67. The accumulator adds the
// denominator per sample and ticks when it reaches the numerator, so the tempo never
// drifts.
constexpr uint64_t kTickPhasePerSample = 5369319;
constexpr uint64_t kTickPhasePerTick = 14661816320ull;
static_assert(kTickPhasePerTick * TimerInputHz * kChipClocksPerSample ==
              kTickPhasePerSample * TimerDivisor * kChipClockHz);

// Samples reach the observers in batches of at most this many.
constexpr size_t kBatch = 512;
}  // namespace

uint64_t SoundTimeline::samples() {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  return sound_.samples;
}

uint64_t SoundTimeline::ticks() {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  return ticks_;
}

uint64_t SoundTimeline::NextTickSample() {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  // The tick runs while the sample for which the accumulator reaches a whole tick is made.
  const uint64_t left = kTickPhasePerTick - tick_phase_;
  return sound_.samples + (left + kTickPhasePerSample - 1) / kTickPhasePerSample - 1;
}

uint64_t SoundTimeline::ChipWritesHeardBy() {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  return card_.WritesHeardBy();
}

void SoundTimeline::RunSoundTo(uint64_t sample, int16_t* out) {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  int16_t batch[kBatch];
  size_t batched = 0;
  auto flush = [&] {
    if (batched == 0) return;
    for (Observer* o : observers_) o->OnSamples(batch, batched);
    batched = 0;
  };
  while (sound_.samples < sample) {
    tick_phase_ += kTickPhasePerSample;
    if (tick_phase_ >= kTickPhasePerTick) {
      tick_phase_ -= kTickPhasePerTick;
      flush();  // samples before the tick reach observers before its writes do
      ++ticks_;
      if (tick_routine_) tick_routine_();
      for (Observer* o : observers_) o->OnTick(ticks_);
    }
    const int16_t value = card_.MakeSample();
    ++sound_.samples;
    if (out) *out++ = value;
    batch[batched++] = value;
    if (batched == kBatch) flush();
  }
  flush();
}

void SoundTimeline::HookTimerTick(InterruptRoutine routine) {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  tick_routine_ = routine;
}

bool SoundTimeline::timer_tick_hooked() {
  std::lock_guard<std::recursive_mutex> hold(sound_.lock);
  return tick_routine_ != nullptr;
}

}  // namespace hosted
