#include "support/recording_chip.h"

#include "platform/fm_player.h"
#include "platform/hosted/virtual_pc.h"

namespace testing_support {

namespace {
constexpr uint8_t kTimerControl = 0x04;
constexpr uint8_t kResetFlags = 0x80;
constexpr uint8_t kMaskTimer1 = 0x40;
constexpr uint8_t kMaskTimer2 = 0x20;
constexpr uint8_t kStartTimer1 = 0x01;
constexpr uint8_t kStartTimer2 = 0x02;
constexpr uint8_t kFlagTimer1 = 0x40;
constexpr uint8_t kFlagTimer2 = 0x20;
constexpr uint8_t kFlagInterrupt = 0x80;
}  // namespace

void RecordingChip::WriteData(uint8_t value) {
  ++writes_;
  if (address_ == kTimerControl && (value & kResetFlags)) {
    flags_ = 0;  // the other bits of this write are ignored
    return;
  }
  if (address_ >= 0xB0 && address_ <= 0xB8 && (value & 0x20) && !(registers_[address_] & 0x20)) {
    ++key_ons_[address_ - 0xB0];
  }
  registers_[address_] = value;
  if (address_ == kTimerControl) {
    // A timer loads its preset when its start bit goes from 0 to 1; a masked timer's
    // flag is held cleared.
    const bool start1 = value & kStartTimer1, start2 = value & kStartTimer2;
    if (start1 && !timer1_.running) timer1_.count = registers_[0x02];
    if (start2 && !timer2_.running) timer2_.count = registers_[0x03];
    timer1_.running = start1;
    timer2_.running = start2;
    if (value & kMaskTimer1) flags_ &= static_cast<uint8_t>(~kFlagTimer1);
    if (value & kMaskTimer2) flags_ &= static_cast<uint8_t>(~kFlagTimer2);
  }
}

uint8_t RecordingChip::ReadStatus() {
  return static_cast<uint8_t>(flags_ | (flags_ ? kFlagInterrupt : 0));
}

void RecordingChip::StepTimer(Timer& timer, uint8_t preset_register, uint8_t mask_bit,
                              uint8_t flag_bit) {
  if (!timer.running) return;
  if (++timer.count == 256) {
    timer.count = registers_[preset_register];
    if (!(registers_[kTimerControl] & mask_bit)) flags_ |= flag_bit;
  }
}

int16_t RecordingChip::NextSample() {
  ++samples_;
  // Timer 1 counts every 4 samples (80 us), timer 2 every 16 (320 us).
  if (samples_ % 4 == 0) StepTimer(timer1_, 0x02, kMaskTimer1, kFlagTimer1);
  if (samples_ % 16 == 0) StepTimer(timer2_, 0x03, kMaskTimer2, kFlagTimer2);
  return 0;
}

PlayerRig::PlayerRig(bool with_chip, std::unique_ptr<SoundChip> other_chip)
    : pc_(hosted::MakeVirtualPc()), previous_(hosted::ThePcPointer()) {
  if (with_chip) {
    auto chip = std::make_unique<RecordingChip>();
    chip_ = chip.get();
    pc_->InsertSoundChip(std::move(chip), hosted::Pc::ChipBus::kInstant);
  } else if (other_chip) {
    pc_->InsertSoundChip(std::move(other_chip));
  }
  pc_->AddObserver(this);
  hosted::InstallPc(pc_.get());
}

PlayerRig::~PlayerRig() {
  StopMusic();
  pc_->RemoveObserver(this);
  hosted::InstallPc(previous_);
}

void PlayerRig::Play(const uint8_t* module, uint32_t bytes) {
  InitMusic(module, bytes);
  StartMusic();
  ticks_.clear();
}

void PlayerRig::RunTicks(int n) {
  for (int i = 0; i < n; ++i) pc_->RunSoundTo(pc_->NextTickSample() + 1);
}

void PlayerRig::OnTick(uint64_t) {
  Tick tick{};
  if (chip_) tick.registers = chip_->registers();
  for (uint8_t k = 0; k < 9; ++k) tick.levels[k] = FmPlayerLevel(k);
  ticks_.push_back(tick);
}

}  // namespace testing_support
