// The AdLib card: a sound chip on the ISA bus at 388h (index and status) and 389h (data),
// and the bus's timing of the accesses to it. The card makes the chip's output samples
// for the sound timeline, one at a time.
#pragma once
#include <stdint.h>

#include <deque>
#include <memory>

#include "platform/hosted/devices/observer.h"
#include "platform/hosted/devices/port_bus.h"
#include "platform/hosted/devices/sound_chip.h"
#include "platform/hosted/devices/timing.h"

namespace hosted {

// How writes reach the chip.
enum class ChipBus {
  // As on an ISA card: every access to the chip's ports takes bus time, so the writes
  // that a tick makes, each followed by its delay reads, land on the samples after the
  // tick's one, about two samples apart, as a real chip sees them.
  kPaced,
  // Every write lands at once (a chip that only records its registers).
  kInstant,
};

class AdlibCard final : public PortDevice {
 public:
  AdlibCard(SoundClock& sound, Observers& observers) : sound_(sound), observers_(observers) {}

  // Puts the chip on the card and the card at 388h on the bus; nullptr takes the card
  // off the bus (every port reads FFh).
  void Insert(std::unique_ptr<SoundChip> chip, ChipBus bus, PortBus& ports);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // The next output sample (the one numbered sound.samples): the writes due before it
  // land, then the chip makes it (0 without a chip). The caller holds the sound lock.
  int16_t MakeSample();
  // How many output samples it takes for every write sent to the chip so far to land and
  // be heard. The caller holds the sound lock.
  uint64_t WritesHeardBy() const;

 private:
  void Access();
  void Land(bool data, uint8_t value);

  SoundClock& sound_;
  Observers& observers_;
  std::unique_ptr<SoundChip> chip_;
  ChipBus bus_ = ChipBus::kPaced;
  // The bus in chip clocks (72 per sample): where the next access to the chip falls.
  uint64_t bus_clock_ = 0;
  struct PendingWrite {
    uint64_t sample;  // lands before this output sample is made
    bool data;
    uint8_t value;
  };
  std::deque<PendingWrite> pending_writes_;
  uint64_t writes_heard_by_ = 0;  // the same for the writes landed so far
};

}  // namespace hosted
