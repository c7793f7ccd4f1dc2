// The VGA's DAC: 256 palette entries of three 6-bit components, written and read through
// its index and data ports.
//
//   3C7h  write: the read index; the next data reads start at red
//   3C8h  write: the write index; the next data writes start at red
//   3C9h  three reads or writes per entry, red, green, blue; after the third the index
//         moves on to the next entry. A written component keeps its low 6 bits, and the
//         entry changes only when its third component arrives (the first two wait in a
//         latch).
#pragma once
#include <stdint.h>

#include <array>

#include "platform/hosted/devices/port_bus.h"

namespace hosted {

// One palette entry: red, green, blue of 6 bits each.
struct DacEntry {
  uint8_t red, green, blue;
};
using Palette = std::array<DacEntry, 256>;

// The standard 256-colour palette that the mode 13h switch loads.
const Palette& StandardPalette();

class VgaDac final : public PortDevice {
 public:
  // The DAC's entries are `palette`, which the picture shows.
  explicit VgaDac(Palette& palette) : palette_(palette) {}
  void MapPorts(PortBus& bus);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // The mode set: the standard palette, and a write that starts again at red.
  void LoadStandardPalette();
  // Entries written through the data port so far, per index (tests), and in all.
  const std::array<uint32_t, 256>& writes() const { return writes_; }
  uint64_t entries_written() const { return entries_written_; }

 private:
  void WriteData(uint8_t value);
  uint8_t ReadData();

  Palette& palette_;
  uint8_t write_index_ = 0;
  uint8_t write_component_ = 0;
  uint8_t latch_[3] = {0, 0, 0};
  uint8_t read_index_ = 0;
  uint8_t read_component_ = 0;
  std::array<uint32_t, 256> writes_{};
  uint64_t entries_written_ = 0;
};

}  // namespace hosted
