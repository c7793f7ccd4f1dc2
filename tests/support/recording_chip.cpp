/*
 * A register file with two working timers stands in for a sound chip, and a rig plays music on it.
 * Data writes change registers and timers, while NextSample is the clock: the timers advance only
 * as samples are drawn. On each tick the rig copies the registers and the player's levels into its
 * log.
 */
#include "support/recording_chip.h"

#include "platform/fm_player.h"
#include "platform/hosted/virtual_pc.h"
#include "platform/opl2_registers.h"

namespace testing_support {

void RecordingChip::WriteData(uint8_t value) {
  // Counted before the early return, so flag resets count too.
  ++writes_;
  if (address_ == Opl2RegTimerControl && (value & Opl2TimerResetFlags)) {
    flags_ = 0;  // the other bits of this write are ignored
    return;
  }
  const bool key_block = address_ >= Opl2RegKeyBlock && address_ < Opl2RegKeyBlock + Opl2Channels;
  // Needs the old register value, so it comes before the store. Writing 20h, 20h, 00h, 20h to B0h
  // counts two key-ons.
  if (key_block && (value & Opl2KeyOn) && !(registers_[address_] & Opl2KeyOn)) {
    ++key_ons_[address_ - Opl2RegKeyBlock];
  }
  registers_[address_] = value;
  if (address_ == Opl2RegTimerControl) {
    // A timer loads its preset when its start bit goes from 0 to 1; a masked timer's
    // flag is held cleared.
    const bool start1 = value & Opl2TimerStart1, start2 = value & Opl2TimerStart2;
    // Only a stopped timer loads its preset; rewriting the start bit leaves a running count alone.
    if (start1 && !timer1_.running) timer1_.count = registers_[Opl2RegTimer1];
    if (start2 && !timer2_.running) timer2_.count = registers_[Opl2RegTimer2];
    timer1_.running = start1;
    timer2_.running = start2;
    if (value & Opl2TimerMask1) flags_ &= static_cast<uint8_t>(~Opl2StatusTimer1);
    if (value & Opl2TimerMask2) flags_ &= static_cast<uint8_t>(~Opl2StatusTimer2);
  }
}

uint8_t RecordingChip::ReadStatus() {
  return static_cast<uint8_t>(flags_ | (flags_ ? Opl2StatusIrq : 0));
}

void RecordingChip::StepTimer(Timer& timer, uint8_t preset_register, uint8_t mask_bit,
                              uint8_t flag_bit) {
  if (!timer.running) return;
  // Preset 255 expires on every step, preset 0 on every 256th. A masked timer still reloads but
  // raises no flag.
  if (++timer.count == 256) {
    timer.count = registers_[preset_register];
    if (!(registers_[Opl2RegTimerControl] & mask_bit)) flags_ |= flag_bit;
  }
}

int16_t RecordingChip::NextSample() {
  ++samples_;
  // Timer 1 counts every 4 samples (80 us), timer 2 every 16 (320 us).
  if (samples_ % 4 == 0) StepTimer(timer1_, Opl2RegTimer1, Opl2TimerMask1, Opl2StatusTimer1);
  if (samples_ % 16 == 0) StepTimer(timer2_, Opl2RegTimer2, Opl2TimerMask2, Opl2StatusTimer2);
  return 0;
}

PlayerRig::PlayerRig(bool with_chip, std::unique_ptr<SoundChip> other_chip) {
  if (with_chip) {
    auto chip = std::make_unique<RecordingChip>();
    // Taken before the move empties the pointer.
    chip_ = chip.get();
    pc().InsertSoundChip(std::move(chip), hosted::ChipBus::kInstant);
  } else if (other_chip) {
    pc().InsertSoundChip(std::move(other_chip));
  }
  pc().AddObserver(this);
}

PlayerRig::~PlayerRig() {
  // Runs while machine_ is still installed, since members are destroyed after this body.
  StopMusic();
  pc().RemoveObserver(this);
}

void PlayerRig::Play(const uint8_t* module, uint32_t bytes) {
  InitMusic(module, bytes);
  StartMusic();
  // Cleared last, so that nothing logged during the setup precedes the first tick.
  ticks_.clear();
}

void PlayerRig::RunTicks(int n) {
  hosted::SoundTimeline& sound = pc().sound();
  for (int i = 0; i < n; ++i) sound.RunSoundTo(sound.NextTickSample() + 1);
}

void PlayerRig::OnTick(uint64_t) {
  Tick tick{};
  // Without a recording chip the registers stay zero.
  if (chip_) tick.registers = chip_->registers();
  for (uint8_t k = 0; k < 9; ++k) tick.levels[k] = FmPlayerLevel(k);
  ticks_.push_back(tick);
}

}  // namespace testing_support
