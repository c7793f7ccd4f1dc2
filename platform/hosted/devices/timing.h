// The hosted PC's time base: emulated time is counted in the VGA's dot clocks, and the
// sound in the FM chip's output samples.
#pragma once
#include <stdint.h>

#include <mutex>

#include "platform/opl2_registers.h"

namespace hosted {

// 25.175 MHz; 800 dots a line, 449 lines a refresh: 70.086 refreshes a second in the
// 400-line timing of mode 13h and of 80 x 25 text.
constexpr int64_t kDotClockHz = 25175000;
constexpr int64_t kDotsPerLine = 800;
constexpr int64_t kLinesPerRefresh = 449;
constexpr int64_t kDotsPerRefresh = kDotsPerLine * kLinesPerRefresh;
// The vertical retrace of that timing: lines 412 and 413.
constexpr int64_t kRetraceStartDot = 412 * kDotsPerLine;
constexpr int64_t kRetraceEndDot = 414 * kDotsPerLine;

// The chip's sample clock: 3,579,545 / 72 Hz.
constexpr int64_t kChipClockHz = Opl2ClockHz;
constexpr int64_t kChipClocksPerSample = Opl2ClocksPerSample;

// The output sample that lies at an emulated time: dot / 25,175,000 s * 3,579,545 / 72
// samples a second, exact. Whole periods of 72 x 25,175,000 dots hold 3,579,545 samples
// each, and the rest is small enough not to overflow.
constexpr uint64_t SampleAt(int64_t dot) {
  constexpr uint64_t kPeriodDots = static_cast<uint64_t>(kChipClocksPerSample * kDotClockHz);
  constexpr uint64_t kPeriodSamples = static_cast<uint64_t>(kChipClockHz);
  const uint64_t d = static_cast<uint64_t>(dot);
  return d / kPeriodDots * kPeriodSamples + d % kPeriodDots * kPeriodSamples / kPeriodDots;
}

// The sound's time: the chip's output samples made so far. Whoever runs the sound (a
// sound device's callback, a tick thread, the program waiting on the virtual clock) or
// reaches the chip's ports holds `lock` meanwhile; it is recursive because the timer tick
// that the sound runs writes the chip.
struct SoundClock {
  std::recursive_mutex lock;
  uint64_t samples = 0;
};

// Where a device's time comes from: the machine's clock.
class Clock {
 public:
  // Emulated time now, in dot clocks since the machine started.
  virtual int64_t Now() = 0;
  // Returns once emulated time has reached `dot`.
  virtual void WaitUntil(int64_t dot) = 0;

 protected:
  ~Clock() = default;
};

}  // namespace hosted
