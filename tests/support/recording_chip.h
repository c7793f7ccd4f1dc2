// A sound chip for tests: keeps the register file that the program has written and runs
// the two timers like an OPL2, so that the timer test finds it. It makes no sound.
#pragma once
#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/hosted/devices/sound_chip.h"
#include "support/installed_pc.h"

namespace testing_support {

class RecordingChip : public SoundChip {
 public:
  void WriteAddress(uint8_t value) override { address_ = value; }
  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;
  int16_t NextSample() override;

  const std::array<uint8_t, 256>& registers() const { return registers_; }
  uint8_t reg(uint8_t address) const { return registers_[address]; }
  // Register writes so far (data bytes).
  uint64_t writes() const { return writes_; }
  // How often the key of a channel went from off to on (B0h-B8h bit 5).
  uint32_t key_ons(uint8_t channel) const { return key_ons_[channel]; }

 private:
  struct Timer {
    bool running = false;
    uint16_t count = 0;
  };
  void StepTimer(Timer& timer, uint8_t preset_register, uint8_t mask_bit, uint8_t flag_bit);

  std::array<uint8_t, 256> registers_{};
  uint8_t address_ = 0;
  uint8_t flags_ = 0;  // status bits 6 and 5: timer 1 and timer 2 expired
  uint64_t samples_ = 0;
  uint64_t writes_ = 0;
  Timer timer1_, timer2_;
  std::array<uint32_t, 9> key_ons_{};
};

// A virtual PC, with a recording chip at 388h or none, on which the player plays: it
// keeps the chip's register file and the nine levels after every tick. Installed as the
// PC of the platform services for its lifetime; stops the music when it goes.
class PlayerRig : public hosted::Observer {
 public:
  struct Tick {
    std::array<uint8_t, 256> registers;
    std::array<uint8_t, 9> levels;
  };

  explicit PlayerRig(bool with_chip = true, std::unique_ptr<SoundChip> other_chip = nullptr);
  ~PlayerRig() override;
  PlayerRig(const PlayerRig&) = delete;
  PlayerRig& operator=(const PlayerRig&) = delete;

  hosted::Pc& pc() { return machine_.pc(); }
  RecordingChip* chip() { return chip_; }
  // InitMusic with the module, then StartMusic; the tick log starts afresh.
  void Play(const uint8_t* module, uint32_t bytes);
  // Runs the machine until n more timer ticks have run.
  void RunTicks(int n);
  // ticks()[t] is the state after the (t + 1)th tick since Play.
  const std::vector<Tick>& ticks() const { return ticks_; }
  long refreshes() const { return refreshes_; }

  void OnTick(uint64_t tick) override;
  void OnRetrace(const hosted::Picture&) override { ++refreshes_; }

 private:
  InstalledPc machine_;
  RecordingChip* chip_ = nullptr;
  std::vector<Tick> ticks_;
  long refreshes_ = 0;
};

}  // namespace testing_support
