// The emulated YM3812 as the hosted PC's sound chip on the AdLib ports.
#pragma once

#include "platform/hosted/opl2/opl2.h"
#include "platform/hosted/devices/sound_chip.h"

namespace hosted {

class Opl2Chip : public SoundChip {
 public:
  void WriteAddress(uint8_t value) override { chip_.WriteAddress(value); }
  void WriteData(uint8_t value) override { chip_.WriteData(value); }
  uint8_t ReadStatus() override { return chip_.ReadStatus(); }
  int16_t NextSample() override { return chip_.GenerateSample(); }

 private:
  Opl2 chip_;
};

}  // namespace hosted
