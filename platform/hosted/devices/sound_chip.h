// A sound chip on the hosted PC's ISA bus, seen as the AdLib ports see it.
#pragma once
#include <stdint.h>

class SoundChip {
 public:
  virtual ~SoundChip() = default;
  virtual void WriteAddress(uint8_t value) = 0;  // base + 0
  virtual void WriteData(uint8_t value) = 0;     // base + 1
  virtual uint8_t ReadStatus() = 0;              // base + 0
  // Runs the chip for one output sample (3,579,545 / 72 Hz) and returns it.
  virtual int16_t NextSample() = 0;
};
