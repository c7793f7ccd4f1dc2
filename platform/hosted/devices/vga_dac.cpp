#include "platform/hosted/devices/vga_dac.h"

#include "platform/ports.h"

namespace hosted {

namespace {

// The standard 256-colour palette: the 16 EGA colours, a 16-step grey ramp, then 24
// hues in three saturations at three intensities, and 8 black entries.
Palette MakeStandardPalette() {
  Palette p{};
  static constexpr uint8_t kEga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) p[i] = {kEga[i][0], kEga[i][1], kEga[i][2]};
  static constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  // Five component levels per intensity and saturation, from the darkest to the top.
  static constexpr uint8_t kLevels[3][3][5] = {
      {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
      {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
      {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}};
  // The hue wheel from blue through magenta, red, yellow, green and cyan, as indices
  // into the five levels for red, green and blue.
  static constexpr uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int index = 32;
  for (const auto& intensity : kLevels) {
    for (const auto& levels : intensity) {
      for (const auto& hue : kHues) {
        p[index++] = {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
      }
    }
  }
  return p;  // 248-255 stay black
}

constexpr uint8_t kComponentMask = 0x3F;

}  // namespace

const Palette& StandardPalette() {
  static const Palette palette = MakeStandardPalette();
  return palette;
}

void VgaDac::MapPorts(PortBus& bus) {
  bus.Map(PortDacReadIndex, PortDacData - PortDacReadIndex + 1, this);
}

uint8_t VgaDac::In(uint16_t port) { return port == PortDacData ? ReadData() : 0xFF; }

void VgaDac::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case PortDacReadIndex:
      read_index_ = value;
      read_component_ = 0;
      return;
    case PortDacWriteIndex:
      write_index_ = value;
      write_component_ = 0;
      return;
    case PortDacData:
      WriteData(value);
      return;
    default:
      return;
  }
}

void VgaDac::LoadStandardPalette() {
  palette_ = StandardPalette();
  write_component_ = 0;
}

void VgaDac::WriteData(uint8_t value) {
  latch_[write_component_] = value & kComponentMask;
  if (++write_component_ == 3) {
    write_component_ = 0;
    palette_[write_index_] = {latch_[0], latch_[1], latch_[2]};
    ++writes_[write_index_];
    ++entries_written_;
    ++write_index_;
  }
}

uint8_t VgaDac::ReadData() {
  const DacEntry& e = palette_[read_index_];
  const uint8_t components[3] = {e.red, e.green, e.blue};
  const uint8_t value = components[read_component_];
  if (++read_component_ == 3) {
    read_component_ = 0;
    ++read_index_;
  }
  return value;
}

}  // namespace hosted
