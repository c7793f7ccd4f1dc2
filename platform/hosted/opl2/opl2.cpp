#include "platform/hosted/opl2/opl2.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/opl2_registers.h"

namespace hosted {

// ---- The chip's ROMs --------------------------------------------------------------

struct Opl2::Roms {
  // logsin: attenuation of the first sine quarter in log units (1/256 octave).
  std::array<uint16_t, 256> logsin{};
  // exp: the fraction of 2^(i/256), 10 bits, used with a hidden leading 1.
  std::array<uint16_t, 256> exp{};
  // The exp ROM and the shifter behind it, for every attenuation a that a waveform entry
  // (below) and 8 x an EG output (at most 511 plus the tremolo's 31) add up to:
  // ((1024 + exp[~a & 255]) * 2) >> (a >> 8), and 0 from 4095 up, where the chip holds
  // the sum at 4095 (whose output is 0 as well).
  // Then the same again, negated as the chip does it (ones' complement).
  static constexpr int kExpShiftedSize = 4096 + 8 * (511 + 31);
  std::array<int16_t, 2 * kExpShiftedSize> exp_shifted{};
  // The four waveforms over the 10-bit phase: the logsin entry of the phase's place in
  // the sine quarter, 4095 where the waveform is muted (exp_shifted gives 0 there), plus
  // kExpShiftedSize where the output is negated.
  std::array<std::array<uint16_t, 1024>, 4> wave{};
  // The envelope's step (0-3) in a frame, by the frame's EG clock (EgClockRow) and the
  // slot's effective rate 4 * rate_hi + rate_lo (rate_hi 0: the level holds). One more
  // column, kEgBusy, is never 0: a slot whose envelope must run in full this frame
  // reads it (see Slot::eg_hold_rate).
  static constexpr int kEgBusy = Opl2::kEgBusy;
  std::array<std::array<uint8_t, kEgBusy + 1>, 2 * 4 * 14> eg_steps{};
  // The noise LFSR after 2^j frames (18 * 2^j shifts), as what becomes of each of its 23
  // bits: the shifts of a register that is not all 0 are linear in its bits.
  std::array<std::array<uint32_t, 23>, 64> noise_jump{};
};

namespace {

// Fast envelope rates: the extra step size by rate_lo and T mod 4.
constexpr uint8_t kEgPattern[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// The envelope step of a rate in a frame. Fast rates (rate_hi 12-15) step every frame by
// rate_hi - 12 plus the pattern, at least 1 on odd frames; a slow rate steps by 1 on odd
// frames when rate_hi + z is 12, or 13 with rate_lo bit 1, or 14 with rate_lo bit 0.
constexpr uint8_t EgStep(int rate_hi, int rate_lo, int z, int t, bool odd) {
  if (rate_hi == 0) return 0;
  if (rate_hi >= 12) {
    int step = (rate_hi - 12) + kEgPattern[rate_lo][t];
    if (step > 3) step = 3;
    if (step == 0) step = odd ? 1 : 0;
    return static_cast<uint8_t>(step);
  }
  const bool hit = z == 12 - rate_hi || (z == 13 - rate_hi && (rate_lo & 2)) ||
                   (z == 14 - rate_hi && (rate_lo & 1));
  return odd && hit ? 1 : 0;
}

constexpr int EgClockRow(int z, int t, bool odd) { return ((odd ? 4 : 0) + t) * 14 + z; }

// One frame of the noise LFSR, 18 shifts nine at a time (see ClockNoise), for a register
// that is not all 0.
constexpr uint32_t NoiseFrame(uint32_t noise) {
  for (int half = 0; half < 2; ++half) noise = ((noise << 9) | (((noise >> 14) ^ noise) & 0x1FF)) & 0x7FFFFF;
  return noise;
}

uint32_t ApplyNoiseJump(const std::array<uint32_t, 23>& jump, uint32_t noise) {
  uint32_t out = 0;
  for (int bit = 0; bit < 23; ++bit) out ^= jump[bit] & (0u - ((noise >> bit) & 1));
  return out;
}

const Opl2::Roms& TheRoms() {
  static const Opl2::Roms roms = [] {
    Opl2::Roms r;
    const double kPi = 3.14159265358979323846;
    for (int i = 0; i < 256; ++i) {
      r.logsin[i] = static_cast<uint16_t>(
          std::lround(-std::log2(std::sin((i + 0.5) * kPi / 512.0)) * 256.0));
      r.exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    for (int a = 0; a < Opl2::Roms::kExpShiftedSize; ++a) {
      const int magnitude = a < 4095 ? ((1024 + r.exp[(a & 0xFF) ^ 0xFF]) * 2) >> (a >> 8) : 0;
      r.exp_shifted[a] = static_cast<int16_t>(magnitude);
      r.exp_shifted[Opl2::Roms::kExpShiftedSize + a] = static_cast<int16_t>(~magnitude);
    }
    // Phase bits that negate the output (sine's second half) and that mute it (half-sine's
    // second half, quarter-sine's second and fourth quarters).
    constexpr uint16_t kNegateBits[4] = {0x200, 0, 0, 0};
    constexpr uint16_t kMuteBits[4] = {0, 0x200, 0, 0x100};
    for (int ws = 0; ws < 4; ++ws) {
      for (int phase = 0; phase < 1024; ++phase) {
        const int quarter_index = (phase & 0x100) ? 255 - (phase & 0xFF) : (phase & 0xFF);
        uint16_t entry = (phase & kMuteBits[ws]) ? 4095 : r.logsin[quarter_index];
        if (phase & kNegateBits[ws]) entry += Opl2::Roms::kExpShiftedSize;
        r.wave[ws][phase] = entry;
      }
    }
    for (int z = 0; z < 14; ++z) {
      for (int t = 0; t < 4; ++t) {
        for (int odd = 0; odd < 2; ++odd) {
          for (int rate = 0; rate < 64; ++rate) {
            r.eg_steps[EgClockRow(z, t, odd)][rate] = EgStep(rate >> 2, rate & 3, z, t, odd);
          }
          r.eg_steps[EgClockRow(z, t, odd)][Opl2::Roms::kEgBusy] = 0xFF;
        }
      }
    }
    for (int bit = 0; bit < 23; ++bit) r.noise_jump[0][bit] = NoiseFrame(1u << bit);
    for (int j = 1; j < 64; ++j) {
      for (int bit = 0; bit < 23; ++bit) r.noise_jump[j][bit] = ApplyNoiseJump(r.noise_jump[j - 1], r.noise_jump[j - 1][bit]);
    }
    return r;
  }();
  return roms;
}

// MULT register value -> multiplier x 2 (11 -> 10, 13 -> 12, 14 -> 15).
constexpr std::array<uint8_t, 16> kMultiplierX2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                   16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level by F-number bits 9-6, in 0.75 dB units at block 7.
constexpr std::array<uint8_t, 16> kKslTable = {0,  32, 40, 45, 48, 51, 53, 55,
                                               56, 58, 59, 60, 61, 62, 63, 64};

// KSL register value -> right shift of 4*k (KSL 0 is off).
constexpr std::array<uint8_t, 4> kKslShift = {0, 1, 2, 0};

// Slot index -> channel, and whether the slot is the channel's op2 (carrier).
constexpr int SlotChannel(int slot) { return (slot / 6) * 3 + (slot % 3); }
constexpr bool SlotIsOp2(int slot) { return (slot % 6) >= 3; }
constexpr int OpSlot(int channel, int op) {
  return (channel / 3) * 6 + channel % 3 + (op == 2 ? 3 : 0);
}

constexpr int kSlotBd1 = 12, kSlotHh = 13, kSlotTom = 14, kSlotSd = 16, kSlotTc = 17;

// Rhythm mode: which BDh key bit also keys a slot (0 = none).
constexpr std::array<uint8_t, 18> kRhythmKeyBit = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0x10, 0x01, 0x04, 0x10, 0x08, 0x02};

// The test register's bits (01h) that act on the chip; bit 5 is WSE, bit 6 only changes
// what the chip puts out on a status bit, bit 4 nothing.
constexpr uint8_t kTestZeroAttenuation = 0x01;  // every EG output 0
constexpr uint8_t kTestFastTimers = 0x02;       // the timers tick every frame
constexpr uint8_t kTestPhaseReset = 0x04;       // phase accumulators reset every frame
constexpr uint8_t kTestFastLfos = 0x08;         // tremolo and vibrato step every frame
constexpr uint8_t kTestHoldLfos = 0x80;         // LFO counter, tremolo, vibrato held at 0;
                                                // ones shifted into the noise register
constexpr uint8_t kTestFrameBits =
    kTestZeroAttenuation | kTestFastTimers | kTestPhaseReset | kTestFastLfos | kTestHoldLfos;

// The bits of Opl2::slot_bits_.
constexpr uint8_t kSlotDepths = 0xC0;       // BDh bits 7-6
constexpr uint8_t kSlotNts = 0x20;          // 08h bit 6
constexpr uint8_t kSlotVibratoHold = 0x10;  // 01h bit 7
constexpr uint8_t kSlotTestBits = kTestPhaseReset | kTestZeroAttenuation;  // in place
constexpr uint8_t kSlotAllBits = kSlotDepths | kSlotNts | kSlotVibratoHold | kSlotTestBits;

// ---- The frame's schedule -------------------------------------------------------------
//
// When the chip does what within a frame, in master clocks (72 a frame, 4 a slot),
// counted from the start of the frame whose output sample the emulator makes (the chip
// puts that sample out one frame later). The chip does not work through a slot in one go:
// its stages read a slot's registers at different times, the timers, the noise register
// and the LFOs act at their own clocks, and a slot's output reaches the sum with the
// pipeline's delay. Everything here is measured against the gate-level model by moving a
// single write's data strobe across the frame clock by clock, and by writing at every
// slot and every phase of the chip's counters.
//
// - The bus writes data at clock 17.
// - The per-slot registers (20-95h, E0-F5h) and the per-channel ones (A0-C8h) live in
//   circulating stores: a write lands when the store next passes the entry of its address,
//   the operator entry of slot s at clock 4s - 9, the channel entry of row r (the
//   address's low four bits) at clock 4r - 9; a strobe at that clock or later waits a
//   frame. Rows 9-B store into channels 0-2 at their own row's time, rows E-F into
//   channels 0-1 at those channels' time. The other registers take effect with the strobe.
// - Each stage reads slot s at 4s plus its offset below, and sees what was stored before.
// - Once a slot, at clocks 4j - 4: the noise register shifts (slot j reads its bit first),
//   and with test bit 1 the timers tick; without it they tick only at clock 12 (j = 4), in
//   a frame in which the LFO counter carries.
// - The timers take in their presets, masks and 08h's CSM bit at clock 34, test bit 1 at
//   clock 38, and the IRQ reset and the start bits at clock 42: timer 2 acts on its start
//   bit there and then, timer 1 at clock 14 of the next frame.
// - The output sum closes a sample after slot 14's output: slots 15-17 go into the next.
constexpr int kFrameClocks = 72;
constexpr int kDataStrobeClock = 17;
constexpr int StorePassClock(int entry) { return 4 * entry - 9; }

// The reading stages, with the clock at which each reads slot s: 4s plus this. Each
// value lies inside the range that the measurements leave open (in brackets).
constexpr int kOperatorRead = -12;     // 20-95h, E0-F5h                         [-80, -9]
constexpr int kChannelRead = -12;      // F-number, block, KEY                   [-20, -9]
constexpr int kFeedbackRead = -24;     // FB, by op1                             [-32, -21]
constexpr int kSlotBitsRead = -4;      // BDh bits 7-6, 08h bit 6, 01h bits 2, 0 [-6, -3]
constexpr int kVibratoHoldRead = -8;   // 01h bit 7, for the vibrato             [-10, -7]
// CNT is read once for both operators, with op1's channel registers: it decides both
// whether op1 is heard and whether op2 is modulated.

constexpr int kFirstSlotClock = -4;  // the noise shifts and timer ticks, 4j - 4
constexpr int kMainTickClock = 12;
constexpr int kTimer1StartClock = 14;
constexpr int kTimerRegistersClock = 34;
constexpr int kTestBit1Clock = 38;
constexpr int kTimerResetClock = 42;
constexpr int kFirstSlotOfNextSum = 15;

// The frame (0, 1 or 2 after the write's) in which a stage reading slot `slot` at
// `read_offset` sees a write that its store takes in at `pass` each frame.
constexpr int FramesUntilRead(int pass, int slot, int read_offset) {
  while (pass <= kDataStrobeClock) pass += kFrameClocks;  // the first pass after the strobe
  while (pass > kDataStrobeClock + kFrameClocks) pass -= kFrameClocks;
  int frames = 0;
  while (frames * kFrameClocks + 4 * slot + read_offset <= pass) ++frames;
  return frames;
}

// When a slot sees its operator registers (by slot) and its channel's (by the row of the
// address written, by operator).
struct WriteDelays {
  std::array<uint8_t, 18> operator_regs{};
  std::array<std::array<uint8_t, 2>, 16> channel_regs{};  // F-number, block, KEY
  std::array<uint8_t, 16> feedback{};                     // op1
  std::array<uint8_t, 16> connection{};                   // both operators
};

constexpr int RowChannel(int row) { return row < 9 ? row : row < 0x0C ? row - 9 : row - 0x0E; }
constexpr int RowStoreEntry(int row) { return row < 0x0C ? row : RowChannel(row); }

constexpr WriteDelays MakeWriteDelays() {
  WriteDelays d{};
  for (int slot = 0; slot < 18; ++slot) {
    d.operator_regs[slot] = static_cast<uint8_t>(FramesUntilRead(StorePassClock(slot), slot, kOperatorRead));
  }
  for (int row = 0; row < 16; ++row) {
    if (row == 0x0C || row == 0x0D) continue;  // no channel
    const int ch = RowChannel(row);
    const int op1 = OpSlot(ch, 1);
    const int pass = StorePassClock(RowStoreEntry(row));
    for (int op = 0; op < 2; ++op) {
      d.channel_regs[row][op] = static_cast<uint8_t>(FramesUntilRead(pass, OpSlot(ch, op + 1), kChannelRead));
    }
    d.feedback[row] = static_cast<uint8_t>(FramesUntilRead(pass, op1, kFeedbackRead));
    d.connection[row] = static_cast<uint8_t>(FramesUntilRead(pass, op1, kChannelRead));
  }
  return d;
}
constexpr WriteDelays kWriteDelays = MakeWriteDelays();

// The frame (0 or 1 after the write's) in which a stage reading slot `slot` at
// `read_offset` sees a directly decoded register, which takes effect with the strobe.
constexpr int FramesUntilDirectRead(int slot, int read_offset) {
  return 4 * slot + read_offset < kDataStrobeClock ? 1 : 0;
}
// BDh's depth bits, 08h's NTS and the test bits that act on a slot (01h bit 0, EG
// attenuation 0; bit 2, phase reset) reach slots 0-5 a frame later than slots 6-17.
constexpr int SlotBitsDelay(int slot) { return FramesUntilDirectRead(slot, kSlotBitsRead); }
// Test bit 7 zeroes the vibrato of a slot from the frame in which the slot's phase stage
// reads it, slots 0-6 a frame later than slots 7-17 (its hold of the LFO counter itself
// comes at the frame's end).
constexpr int VibratoHoldDelay(int slot) { return FramesUntilDirectRead(slot, kVibratoHoldRead); }
// The bits of slot_bits_ that a slot sees as written, not a frame late.
constexpr uint8_t SlotBitsSeenAtOnce(int slot) {
  return static_cast<uint8_t>((SlotBitsDelay(slot) ? 0 : kSlotAllBits & ~kSlotVibratoHold) |
                              (VibratoHoldDelay(slot) ? 0 : kSlotVibratoHold));
}

constexpr bool MixLate(int slot) { return slot >= kFirstSlotOfNextSum; }

}  // namespace

uint16_t Opl2::LogSinRom(int index) { return TheRoms().logsin[index & 0xFF]; }
uint16_t Opl2::ExpRom(int index) { return TheRoms().exp[index & 0xFF]; }

int16_t Opl2::DacValue(int32_t linear) {
  if (linear > 32767) linear = 32767;
  if (linear < -32768) linear = -32768;
  // The smallest exponent e (1..7) whose 10-bit mantissa x 2^(e-1) holds the value:
  // e - 1 is how many bits the magnitude (ones' complement for negative values) has
  // beyond 9, at most 6.
  const uint32_t magnitude = static_cast<uint32_t>(linear ^ (linear >> 31));
  const int bits = magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
  int shift = bits > 9 ? bits - 9 : 0;
  if (shift > 6) shift = 6;
  const int32_t mantissa = linear >> shift;  // arithmetic: toward minus infinity
  return static_cast<int16_t>(mantissa * (1 << shift));
}

// ---- Construction and reset ---------------------------------------------------------

Opl2::Opl2(bool skip_quiet_frames) : roms_(&TheRoms()), skip_quiet_frames_(skip_quiet_frames) {
  Reset();
  // What reset leaves alone; on a chip these are whatever they were at power-on.
  lfo_counter_ = 0;  // reads 1 in the first frame
  vibrato_position_ = 0;
  for (Slot& slot : slots_) slot.phase_acc = 0;
  noise_ = 0x5CC118;
  UpdateAllSlotsDerived();
}

void Opl2::Reset() {
  CatchUpQuietFrames();  // the phases, the LFO counter and the noise that reset keeps
  resting_ = 0;
  for (Slot& slot : slots_) {
    const uint32_t phase = slot.phase_acc;
    slot = Slot{};
    slot.phase_acc = phase;
  }
  for (PendingFrame& pending : pending_) pending.count = 0;
  pending_total_ = 0;
  address_ = 0;
  test_ = test_before_ = 0;
  rhythm_ = 0;
  slot_bits_ = {};
  tremolo_value_ = 0;
  tremolo_falling_ = false;
  // The EG counter has counted once when the first frame after reset is made.
  eg_counter_ = 1;
  eg_carry_ = 0;
  eg_clock_ = {};
  p13_ = p17_ = 0;
  timers_ = {};
  next_mix_ = 0;
  last_linear_ = 0;
  UpdateAllSlotsDerived();
}

// ---- Bus interface and register map ------------------------------------------------
//
// The register map is drawn in platform/opl2_registers.h, which names every register.

void Opl2::WriteAddress(uint8_t value) { address_ = value; }

void Opl2::WriteData(uint8_t value) {
  if (quiet_limit_ != 0) CatchUpQuietFrames();
  WriteRegister(address_, value);
}

uint8_t Opl2::ReadStatus() const {
  uint8_t status = 0x06;
  if (timers_.flag1()) status |= Opl2StatusTimer1;
  if (timers_.flag2()) status |= Opl2StatusTimer2;
  if (timers_.flag1() || timers_.flag2()) status |= Opl2StatusIrq;
  return status;
}

void Opl2::WriteRegister(uint8_t address, uint8_t value) {
  switch (address) {
    case Opl2RegTest:
      test_ = value;
      timers_.WriteTest();
      slot_bits_[0] = static_cast<uint8_t>((slot_bits_[0] & ~(kSlotTestBits | kSlotVibratoHold)) |
                                           (value & kSlotTestBits) | ((value & kTestHoldLfos) ? kSlotVibratoHold : 0));
      UpdateAllSlotsDerived();
      return;
    case Opl2RegTimer1: timers_.WritePreset1(value); return;
    case Opl2RegTimer2: timers_.WritePreset2(value); return;
    case Opl2RegTimerControl: timers_.WriteControl(value); return;
    case Opl2RegCsmNoteSelect:
      timers_.WriteCsm(value & 0x80);
      slot_bits_[0] = static_cast<uint8_t>((slot_bits_[0] & ~kSlotNts) | ((value & 0x40) ? kSlotNts : 0));
      UpdateAllSlotsDerived();
      return;
    case Opl2RegRhythm:
      slot_bits_[0] = static_cast<uint8_t>((slot_bits_[0] & ~kSlotDepths) | (value & kSlotDepths));
      // HH and TOM keep their op1 history while they sound as drums; when rhythm mode goes
      // off, the later of the two outputs must be the one the next frame keeps.
      if ((value & 0x20) && !(rhythm_ & 0x20)) {
        rhythm_history_index_ = out_index_;
      } else if (!(value & 0x20) && (rhythm_ & 0x20) && rhythm_history_index_ != out_index_) {
        for (const int i : {kSlotHh, kSlotTom}) std::swap(slots_[i].out[0], slots_[i].out[1]);
      }
      rhythm_ = value & 0x3F;
      UpdateAllSlotsDerived();  // the depths; rhythm mode and its keys for slots 12-17
      return;
    default: break;
  }
  const int group = address & Opl2GroupMask;  // 20h-E0h select a register file, 00h nothing
  const int offset = address & 0x1F;
  switch (group) {
    case Opl2RegOperatorFlags:     // 20-3F
    case Opl2RegOperatorLevel:     // 40-5F
    case Opl2RegAttackDecay:       // 60-7F
    case Opl2RegSustainRelease:    // 80-9F
    case Opl2RegWaveform: {        // E0-FF
      if ((offset & 7) >= 6 || offset >= 0x18) return;
      // WSE gates the waveform write itself.
      if (group == Opl2RegWaveform && !(test_ & Opl2TestWaveformSelect)) return;
      const int slot = (offset & 7) + 6 * (offset >> 3);
      const Field field = group == Opl2RegOperatorFlags    ? kOperatorFlags
                          : group == Opl2RegOperatorLevel  ? kOperatorLevel
                          : group == Opl2RegAttackDecay    ? kAttackDecay
                          : group == Opl2RegSustainRelease ? kSustainRelease
                                                           : kWaveform;
      SendToSlot(slot, field, value, kWriteDelays.operator_regs[slot]);
      return;
    }
    case Opl2RegFrequencyLow:  // A0-BF
    case Opl2RegFeedback: {    // C0-DF
      if (group == Opl2RegFeedback && offset >= 0x10) return;
      const int row = offset & 0x0F;
      if (row == 0x0C || row == 0x0D) return;  // (BDh is decoded above)
      const int channel = RowChannel(row);
      const int op1 = OpSlot(channel, 1), op2 = OpSlot(channel, 2);
      if (group == Opl2RegFeedback) {
        SendToSlot(op1, kFeedback, value, kWriteDelays.feedback[row]);
        SendToSlot(op1, kConnection, value, kWriteDelays.connection[row]);
        SendToSlot(op2, kConnection, value, kWriteDelays.connection[row]);
      } else {
        const Field field = offset < 0x10 ? kFrequencyLow : kKeyBlock;
        SendToSlot(op1, field, value, kWriteDelays.channel_regs[row][0]);
        SendToSlot(op2, field, value, kWriteDelays.channel_regs[row][1]);
      }
      return;
    }
    default: return;
  }
}

void Opl2::Timers::WriteControl(uint8_t value) {
  Wake();
  if (value & Opl2TimerResetFlags) {
    timer1_.flag = timer2_.flag = false;
    irq_reset_written_ = true;  // also clears what this frame's timers raise
    return;
  }
  control_ = value & ~Opl2TimerResetFlags;
  if (control_ & Opl2TimerMask1) timer1_.flag = false;
  if (control_ & Opl2TimerMask2) timer2_.flag = false;
}

void Opl2::SendToSlot(int slot_index, Field field, uint8_t value, int frames) {
  const PendingWrite write{static_cast<uint8_t>(slot_index), field, value};
  PendingFrame& pending = pending_[(pending_now_ + frames) % 3];
  if (frames == 0 || pending.count == pending.writes.size()) {
    ApplyToSlot(write);
    UpdateSlotDerived(slot_index);
    return;
  }
  pending.writes[pending.count++] = write;
  ++pending_total_;
}

void Opl2::ApplyToSlot(const PendingWrite& write) {
  SlotRegs& s = slots_[write.slot];
  switch (write.field) {
    case kOperatorFlags: s.reg20 = write.value; break;
    case kOperatorLevel: s.reg40 = write.value; break;
    case kAttackDecay: s.reg60 = write.value; break;
    case kSustainRelease: s.reg80 = write.value; break;
    case kWaveform: s.regE0 = write.value; break;
    case kFrequencyLow: s.regA0 = write.value; break;
    case kKeyBlock: s.regB0 = write.value; break;
    case kFeedback: s.regC0_fb = write.value; break;
    case kConnection: s.regC0_cnt = write.value; break;
  }
}

// The writes that reach their slots with the frame about to be made.
void Opl2::ApplyPendingWrites() {
  PendingFrame& pending = pending_[pending_now_];
  if (pending.count == 0) return;
  uint32_t touched = 0;
  for (int i = 0; i < pending.count; ++i) {
    ApplyToSlot(pending.writes[i]);
    touched |= 1u << pending.writes[i].slot;
  }
  pending_total_ = static_cast<uint16_t>(pending_total_ - pending.count);
  pending.count = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    if (touched & (1u << i)) UpdateSlotDerived(i);
  }
}

void Opl2::UpdateSlotDerived(int slot_index) {
  Slot& s = slots_[slot_index];
  const bool rhythm_mode = rhythm_ & 0x20;
  const int ch_index = SlotChannel(slot_index);
  const bool op2 = SlotIsOp2(slot_index);

  // Key: the channel's KEY bit, the CSM pulse, the slot's rhythm bit (BDh reaches every
  // slot at once).
  s.key = s.channel_key() || timers_.csm_pulse() || (rhythm_mode && (rhythm_ & kRhythmKeyBit[slot_index]));

  const uint8_t bits = SlotBits(slot_index);
  const int key_code = s.block() * 2 + ((bits & kSlotNts) ? (s.fnum() >> 8) & 1 : (s.fnum() >> 9) & 1);
  s.ks = static_cast<uint8_t>(s.ksr() ? key_code : key_code >> 2);
  int ksl_eg = 0;
  if (s.ksl() != 0) {
    int k = kKslTable[s.fnum() >> 6] - 8 * (8 - s.block());
    if (k < 0) k = 0;
    ksl_eg = (4 * k) >> kKslShift[s.ksl()];
  }
  s.level_offset_eg = static_cast<uint16_t>(4 * s.tl() + ksl_eg);
  s.am_select = !s.am() ? 0 : (bits & 0x80) ? 2 : 1;
  s.wave = roms_->wave[s.ws()].data();
  // Envelope rates by state: rate_hi = R + (ks >> 2) up to 15 (0 when R = 0, the level
  // holds), rate_lo = ks & 3.
  const uint8_t rates[4] = {s.ar(), s.dr(), static_cast<uint8_t>(s.egt() ? 0 : s.rr()), s.rr()};
  for (int state = 0; state < 4; ++state) {
    int rate = 0;
    if (rates[state] != 0) {
      int rate_hi = rates[state] + (s.ks >> 2);
      if (rate_hi > 15) rate_hi = 15;
      rate = 4 * rate_hi + (s.ks & 3);
    }
    s.eg_rate[state] = static_cast<uint8_t>(rate);
  }
  s.eg_hold_rate = kEgBusy;  // the key, the rates or the sustain level may have changed

  UpdatePhaseStep(slot_index);

  // Modulation: op1 its own feedback (FB 1-7), op2 in FM mode op1's output of this frame.
  s.fb_shift = static_cast<uint8_t>(9 - s.fb());
  // Mix: carriers, op1 of additive channels, rhythm voices twice; BD's op1 is never heard.
  if (rhythm_mode && ch_index >= 6) {
    s.mix_weight = slot_index == kSlotBd1 ? 0 : 2;
  } else {
    s.mix_weight = (op2 || s.cnt()) ? 1 : 0;
  }
  UpdateEgOutputs(s);
  resting_ &= ~(1u << slot_index);  // until its envelope runs again
}

// The bits of slot_bits_ as the slot sees them now.
uint8_t Opl2::SlotBits(int slot_index) const {
  const uint8_t at_once = SlotBitsSeenAtOnce(slot_index);
  return static_cast<uint8_t>((slot_bits_[0] & at_once) | (slot_bits_[1] & ~at_once));
}

// The phase increment at the slot's vibrato position (the only part of the slot that the
// vibrato's steps change).
void Opl2::UpdatePhaseStep(int slot_index) {
  Slot& s = slots_[slot_index];
  uint32_t fnum = s.fnum();
  const uint8_t bits = SlotBits(slot_index);
  const uint8_t vibrato = (bits & kSlotVibratoHold) ? 0 : vibrato_position_;
  if (s.vib() && (vibrato & 3) != 0) {
    // Vibrato: +-(f >> 8) or +-(f >> 7) (deep), +-(f >> 9) or +-(f >> 8) (shallow).
    const int deep = (bits >> 6) & 1;
    const uint32_t offset = fnum >> ((vibrato & 3) == 2 ? 8 - deep : 9 - deep);
    if (vibrato & 4) fnum = (fnum - offset) & 0x3FF;  // 10-bit add of the negative
    else fnum += offset;                               // may carry into bit 10
  }
  s.phase_step = ((((fnum << s.block()) >> 1) * kMultiplierX2[s.mult()]) >> 1) << 13;
}

void Opl2::UpdateAllSlotsDerived() {
  for (int i = 0; i < kSlotCount; ++i) UpdateSlotDerived(i);
}

// ---- Frame pipeline -------------------------------------------------------------------

// The free-running 10-bit counter; its carries tick the timers (every 4 frames and
// every 16), the tremolo (64) and the vibrato (1024).
void Opl2::ClockGlobalCounter() { lfo_counter_ = (lfo_counter_ + 1) & 0x3FF; }

// Timers: an 8-bit up-counter each, loaded with the preset when its start bit comes on
// and on every overflow; overflow sets the flag unless the timer is masked. The timers
// work through the frame in clock order (see the schedule), each event with the
// registers as the timers last took them in; a timer whose start comes on loads and
// counts the ticks that follow. When the timers take in an IRQ reset or a mask, it clears
// the flags raised before. Timer 1 gives the CSM key-on pulse in the frame of each start
// and of each overflow at the tick of clock 12 (with test bit 1, overflows at the other
// ticks key nothing).
bool Opl2::Timers::Timer::Tick(uint8_t preset, bool masked, bool test_tick) {
  // A stopped timer does not count, but a test tick finds the carry of one held at FFh.
  if (running ? ++count != 0 : !(test_tick && count == 0xFF)) return false;
  count = preset;
  if (!masked) flag = true;
  return true;
}

bool Opl2::Timers::Timer::TakeStart(bool start, uint8_t preset) {
  const bool load = start && !running;
  running = start;
  if (load) count = preset;
  return load;
}

void Opl2::ClockTimers() {
  const bool csm_before = timers_.csm_pulse();
  timers_.Clock(lfo_counter_, test_before_ & kTestFastTimers, test_ & kTestFastTimers);
  if (timers_.csm_pulse() != csm_before) UpdateAllSlotsDerived();  // the key of every slot
}

void Opl2::Timers::Clock(uint16_t lfo_counter, bool fast_before, bool fast_after) {
  const bool timer1_tick = (lfo_counter & 0x03) == 0;
  const bool timer2_tick = (lfo_counter & 0x0F) == 0;
  const Regs before = before_;
  const Regs after = {preset1_, preset2_, control_, csm_};
  // Most frames: no timer runs or starts, no test tick, nothing for the flags or CSM.
  constexpr uint8_t kStarts = Opl2TimerStart1 | Opl2TimerStart2;
  constexpr uint8_t kMasks = Opl2TimerMask1 | Opl2TimerMask2;
  if (!timer1_.running && !timer2_.running && !((before.control | after.control) & kStarts) &&
      !fast_before && !fast_after && !irq_reset_written_ && !csm_pulse_ &&
      !((after.control & kMasks) && (timer1_.flag || timer2_.flag))) {
    before_ = after;
    idle_ = true;  // and so on while nothing is written to them
    return;
  }
  bool csm = false;
  // The events of the frame, in clock order.
  auto ticks = [&](const Regs& regs, bool timer1, bool timer2, bool main_tick, bool fast) {
    if (timer1 && timer1_.Tick(regs.preset1, regs.control & Opl2TimerMask1, fast) && main_tick && regs.csm) {
      csm = true;
    }
    if (timer2) timer2_.Tick(regs.preset2, regs.control & Opl2TimerMask2, fast);
  };
  auto start1 = [&] {
    if (timer1_.TakeStart(before.control & Opl2TimerStart1, before.preset1) && before.csm) csm = true;
  };
  auto take_masks = [&] {
    if (after.control & Opl2TimerMask1) timer1_.flag = false;
    if (after.control & Opl2TimerMask2) timer2_.flag = false;
  };
  auto take_reset_and_start2 = [&] {
    if (irq_reset_written_) timer1_.flag = timer2_.flag = false;
    irq_reset_written_ = false;
    timer2_.TakeStart(after.control & Opl2TimerStart2, after.preset2);
  };
  if (fast_before || fast_after) {
    for (int clock = kFirstSlotClock; clock < kFrameClocks + kFirstSlotClock; clock += 4) {
      const bool fast = clock > kTestBit1Clock ? fast_after : fast_before;
      const bool main_tick = clock == kMainTickClock;
      ticks(clock < kTimerRegistersClock ? before : after, fast || (main_tick && timer1_tick),
            fast || (main_tick && timer2_tick), main_tick, fast);
      if (clock < kTimer1StartClock && clock + 4 > kTimer1StartClock) start1();
      if (clock < kTimerRegistersClock && clock + 4 > kTimerRegistersClock) take_masks();
      if (clock < kTimerResetClock && clock + 4 > kTimerResetClock) take_reset_and_start2();
    }
  } else {
    ticks(before, timer1_tick, timer2_tick, true, false);
    start1();
    take_masks();
    take_reset_and_start2();
  }
  csm_pulse_ = csm;
  before_ = after;
  // Until the next write to them, a frame without a tick changes nothing if the timers
  // have their start bits already, no test tick or CSM pulse comes, and no mask holds a
  // raised flag.
  steady_ = !fast_after && !csm_pulse_ &&
            ((after.control & Opl2TimerStart1) != 0) == timer1_.running &&
            ((after.control & Opl2TimerStart2) != 0) == timer2_.running &&
            !((after.control & Opl2TimerMask1) && timer1_.flag) &&
            !((after.control & Opl2TimerMask2) && timer2_.flag);
}

// At the end of a frame the tremolo steps on the counter's 64-frame carry (or every frame
// from the frame after test bit 3 comes on) and the vibrato a frame before its 1024-frame
// carry (or every frame while test bit 3 is on); the next frame's slots use the new
// values.
//
// The tremolo is a 7-bit counter that adds 1 while rising and 7Fh while falling. Bits 0-5
// of the add take the step's enable before the frame's bus write, bit 6 after it: test
// bit 3 switched in a frame without the carry makes a falling tremolo add 40h (on) or 3Fh
// (off). A count that changes to a value with all the bits of 105 (69h) set turns, one
// that changes to 0 rises: from a normal count only 105 and 0 themselves.
void Opl2::StepTremolo(bool step_low, bool step_high) {
  constexpr uint8_t kTremoloTurn = 105;
  const int add = !tremolo_falling_ ? step_low : (step_low ? 0x3F : 0) + (step_high ? 0x40 : 0);
  tremolo_value_ = static_cast<uint8_t>((tremolo_value_ + add) & 0x7F);
  if (add != 0) {
    if ((tremolo_value_ & kTremoloTurn) == kTremoloTurn) tremolo_falling_ = !tremolo_falling_;
    else if (tremolo_value_ == 0) tremolo_falling_ = false;
  }
}

void Opl2::ClockLfos() {
  const uint8_t vibrato_before = vibrato_position_;
  const uint8_t tremolo_before = tremolo_value_;
  // Test bit 7 holds the LFO counter and the tremolo at 0 from the frame it comes on to
  // the frame after it goes off, the vibrato only while it is on.
  if ((test_ | test_before_) & kTestHoldLfos) {
    lfo_counter_ = 0;
    tremolo_value_ = 0;
    tremolo_falling_ = false;
  } else {
    const bool carry = (lfo_counter_ & 0x3F) == 0;
    const bool step_low = carry || (test_before_ & kTestFastLfos);
    const bool step_high = carry || (test_ & kTestFastLfos);
    StepTremolo(step_low, step_high);
  }
  if (test_ & kTestHoldLfos) {
    vibrato_position_ = 0;
  } else if ((test_ & kTestFastLfos) || lfo_counter_ == 0x3FF) {
    vibrato_position_ = (vibrato_position_ + 1) & 7;
  }
  if (vibrato_position_ != vibrato_before) {
    for (int i = 0; i < kSlotCount; ++i) {
      if (slots_[i].vib()) UpdatePhaseStep(i);
    }
  }
  if (tremolo_value_ != tremolo_before) {
    for (Slot& s : slots_) {
      if (s.am_select != 0) UpdateEgOutputs(s);
    }
  }
}

template <bool rhythm_mode, bool test_bits>
inline __attribute__((always_inline)) void Opl2::ProcessSlot(int i, const FrameInputs& in,
                                                              int32_t* mix, int32_t* next_mix) {
  Slot& s = slots_[i];
  const bool op2 = SlotIsOp2(i);

  // a. Key, b. envelope, c. phase. The attenuation this frame uses comes from the level
  // before this frame's step. An envelope that holds (see Slot::eg_hold_rate) and whose
  // rate does not step in this frame changes nothing, and its key cannot start an attack;
  // otherwise it runs in full with the key as UpdateSlotDerived keeps it.
  const uint8_t* const eg_steps = in.eg_steps;
  uint32_t attenuation8 = s.attenuation8;
  if (test_bits) attenuation8 &= in.attenuation_mask[SlotBitsDelay(i)];
  bool key_on = false;
  if (eg_steps[s.eg_hold_rate] != 0) {
    const bool key = s.key;
    key_on = key && s.eg_state == kRelease;
    EnvelopeStage(i, s, key, key_on, eg_steps);
  }
  uint32_t phase = PhaseStage(s, key_on || (test_bits && in.phase_reset[SlotBitsDelay(i)]));

  // The noise register shifts once per slot; slot i sees bit 22 from before its shift,
  // which is bit 22 - i of the register as the frame began.
  const uint32_t noise_bit = (noise_frame_ >> (22 - i)) & 1;

  // Rhythm phases: HH, SD and TC are made from slot 13's and slot 17's own phases (each
  // captured when its slot passes, so HH sees slot 17's of the frame before) and noise.
  const bool rhythm_voice =
      rhythm_mode && (i == kSlotHh || i == kSlotTom || i == kSlotSd || i == kSlotTc);
  if (rhythm_voice && i != kSlotTom) {
    if (i == kSlotHh) p13_ = static_cast<uint16_t>(phase);
    if (i == kSlotTc) p17_ = static_cast<uint16_t>(phase);
    const uint32_t r = (((p13_ >> 2) ^ (p13_ >> 7)) | ((p13_ >> 3) ^ (p17_ >> 5)) |
                        ((p17_ >> 3) ^ (p17_ >> 5))) & 1;
    if (i == kSlotHh) {
      phase = (r << 9) | ((r ^ noise_bit) ? 0xD0 : 0x34);
    } else if (i == kSlotSd) {
      const uint32_t b8 = (p13_ >> 8) & 1;
      phase = (b8 << 9) | ((b8 ^ noise_bit) << 8);
    } else {
      phase = (r << 9) | 0x100;
    }
  }
  // In rhythm mode channels 6-8 go into the sum twice, except BD's op1, never heard.
  const bool rhythm_channel = rhythm_mode && SlotChannel(i) >= 6;

  if (op2) {
    // d. Modulation in FM mode: op1's output of this frame. e. Operator, and the mix. A
    // muted carrier's output reaches nothing; an op2's output is not kept (nothing reads
    // it back).
    if (s.muted) return;
    uint32_t modulation = 0;
    if (!rhythm_voice && !s.cnt()) modulation = static_cast<uint32_t>(slots_[i - 3].out[in.out_index]);
    const int32_t out = OperatorStage((phase + modulation) & 0x3FF, attenuation8, s.wave);
    int32_t* sum = MixLate(i) ? next_mix : mix;
    *sum += rhythm_channel ? 2 * out : out;
  } else {
    // d. Modulation: op1 its own feedback. e. Operator, f. history, the mix (muted slots
    // not at all). HH and TOM keep the feedback history they had when rhythm mode came
    // on: their op1 output is not stored while they sound as drums.
    uint32_t modulation = 0;
    if (!rhythm_voice && s.fb() != 0) modulation = static_cast<uint32_t>((s.out[0] + s.out[1]) >> s.fb_shift);
    const int16_t out = OperatorStage((phase + modulation) & 0x3FF, attenuation8, s.wave);
    if (!rhythm_voice) s.out[in.out_index] = out;
    if (rhythm_channel && i == kSlotBd1) return;
    int32_t* sum = MixLate(i) ? next_mix : mix;
    *sum += (rhythm_channel ? 2 : 1) * (out & s.mix_mask);
  }
}

// The EG's outputs that the frame reads without running the envelope: the attenuation
// before the tremolo, and whether the slot is heard.
inline void Opl2::UpdateEgOutputs(Slot& s) const {
  // Tremolo: 0-105 as AM attenuation >> 4 (1 dB) or >> 2 (4.8 dB deep).
  const uint32_t attenuation = s.eg_level + s.level_offset_eg;
  const uint32_t am = s.am_select == 0 ? 0 : tremolo_value_ >> (s.am_select == 2 ? 2 : 4);
  s.attenuation8 = static_cast<uint16_t>(8 * ((attenuation < 511 ? attenuation : 511) + am));
  s.mix_mask = (s.mix_weight != 0 && !s.muted) ? -1 : 0;
}

inline __attribute__((always_inline)) void Opl2::EnvelopeStage(int i, Slot& s, bool key,
                                                                 bool key_on,
                                                                 const uint8_t* eg_steps) {
  // The rate of this frame's state (attack in a key-on frame), as UpdateSlotDerived keeps
  // it, and its step in this frame.
  const EgState rate_state = key_on ? kAttack : s.eg_state;
  const int rate = s.eg_rate[rate_state];
  const int rate_hi = rate >> 2;
  const int step = eg_steps[rate];

  int level = s.eg_level;
  const bool off = (level >> 3) == 0x3F;  // 504 and up
  s.muted = !key_on && s.eg_state != kAttack && off;
  if (s.muted) level = 511;

  if (key_on) {
    s.eg_state = kAttack;
    if (rate_hi == 15) level = 0;  // instant attack
  } else {
    switch (s.eg_state) {
      case kAttack:
        if (level == 0) {
          s.eg_state = kDecay;
        } else if (key && rate_hi < 15 && step > 0) {
          level += (~level) >> (4 - step);  // exponential: ~L is -L-1, shifted flooring
        }
        break;
      case kDecay:
        if ((level >> 4) == s.sl()) {
          s.eg_state = kSustain;
          break;
        }
        [[fallthrough]];
      default:
        if (!off && step > 0) level += 1 << (step - 1);
        break;
    }
  }
  if (!key) s.eg_state = kRelease;
  level &= 0x1FF;
  s.eg_level = static_cast<uint16_t>(level);

  // Whether the next frame, if its step is 0 and UpdateSlotDerived has not run, leaves
  // everything as it is: the key agrees with the state (no key-on, no release to begin),
  // attack is not at 0 and decay not at the sustain level (no state change), and the
  // muting the next frame works out is the present one (a muted level is 511 already:
  // muting set it and, off, it does not step).
  const bool next_muted = s.eg_state != kAttack && (level >> 3) == 0x3F;
  const bool holds = (key ? s.eg_state != kRelease : s.eg_state == kRelease) &&
                     !(s.eg_state == kAttack && level == 0) &&
                     !(s.eg_state == kDecay && (level >> 4) == s.sl()) && next_muted == s.muted;
  s.eg_hold_rate = holds ? s.eg_rate[s.eg_state] : kEgBusy;
  UpdateEgOutputs(s);
  // At rest: it stays so, silent, until something changes the slot.
  if (s.eg_state == kRelease && s.muted && !key && level == 511) {
    resting_ |= 1u << i;
  } else {
    resting_ &= ~(1u << i);
  }
}

// Returns the phase this frame uses (before the advance) and advances the accumulator by
// the step UpdateSlotDerived keeps (vibrato included); a reset (key-on, test bit 2) loads
// it with 0 + step.
inline __attribute__((always_inline)) uint32_t Opl2::PhaseStage(Slot& s, bool reset) {
  const uint32_t phase = s.phase_acc >> 22;
  s.phase_acc = (reset ? 0 : s.phase_acc) + s.phase_step;
  return phase;
}

// Phase (10 bits, after modulation) and attenuation (EG units, 511 and up silent) ->
// 13-bit signed output. Branch-free: the waveform table gives the logsin entry, the muted
// half-waves (as an attenuation beyond the exp ROM's reach) and the negated ones.
inline __attribute__((always_inline)) int16_t Opl2::OperatorStage(uint32_t phase,
                                                                   uint32_t attenuation8,
                                                                   const uint16_t* wave) const {
  return roms_->exp_shifted[wave[phase] + attenuation8];
}

// The noise LFSR: 23 bits, shifted left once per slot (18 times a frame), the new bit 0
// being bit 22 XOR bit 8; an all-zero register shifts in a 1, and so does every shift
// while test bit 7 is on (as it stands at that shift's clock: the first six come before
// the bus writes). A register that is not all 0 never becomes so; its shifts go nine at a
// time, which only need bits that are already there: new bits k = 8..0 come from bits
// 22-(8-k) and 8-(8-k).
void Opl2::ClockNoise() {
  SettleNoise();
  noise_frame_ = noise_;
  const bool ones_before = test_before_ & kTestHoldLfos, ones_after = test_ & kTestHoldLfos;
  if (!ones_before && !ones_after && noise_ != 0) {
    for (int half = 0; half < 2; ++half) {
      noise_ = ((noise_ << 9) | (((noise_ >> 14) ^ noise_) & 0x1FF)) & 0x7FFFFF;
    }
    return;
  }
  for (int k = 0; k < kSlotCount; ++k) {
    const bool ones = kFirstSlotClock + 4 * k < kDataStrobeClock ? ones_before : ones_after;
    const uint32_t bit = (ones || noise_ == 0) ? 1 : ((noise_ >> 22) ^ (noise_ >> 8)) & 1;
    noise_ = ((noise_ << 1) | bit) & 0x7FFFFF;
  }
}

// The frames owed to the LFSR (see noise_frames_owed_), by its jumps of 2^j frames.
void Opl2::SettleNoise() {
  if (noise_frames_owed_ == 0) return;
  if (noise_ == 0) {  // never the case after power-on; the shifts would put in a 1
    const uint64_t owed = noise_frames_owed_ - 1;
    noise_frames_owed_ = 0;
    ClockNoise();
    noise_frames_owed_ = owed;
  }
  for (int j = 0; noise_frames_owed_ != 0; ++j, noise_frames_owed_ >>= 1) {
    if (noise_frames_owed_ & 1) noise_ = ApplyNoiseJump(roms_->noise_jump[j], noise_);
  }
}

// T advances every second frame; z and t are latched from it at the end of odd frames.
// T is 18 bits wide and its carry comes back in at the next advance: it runs 0, 1, ...,
// 2^18 - 1, 0, 2, 3, ..., so that after its first wrap it repeats every 2^18 - 1 counts,
// and each envelope step moves two frames earlier at every wrap against a plain counter.
inline __attribute__((always_inline)) void Opl2::ClockEgCounter() {
  if (eg_clock_.odd) {
    const uint32_t low = eg_counter_ & 0x1FFF;
    eg_clock_.z = low == 0 ? 0 : static_cast<uint8_t>(1 + __builtin_ctz(low));
    eg_clock_.t = eg_counter_ & 3;
    const uint32_t next = eg_counter_ + 1 + eg_carry_;
    eg_carry_ = next >> 18;
    eg_counter_ = next & 0x3FFFF;
  }
  eg_clock_.odd = !eg_clock_.odd;
  eg_clock_.row = static_cast<uint8_t>(EgClockRow(eg_clock_.z, eg_clock_.t, eg_clock_.odd));
}

// The 18 slots in order, unrolled and made once per mode, so that each slot's channel,
// operator and timing are constants, and once more for frames with test bits 0 or 2 on.
// Returns the mix with this frame's outputs added.
template <bool rhythm_mode, bool test_bits>
__attribute__((noinline)) int32_t Opl2::ProcessSlots(int32_t mix) {
  FrameInputs in = {
      .attenuation_mask = {~0u, ~0u},
      .phase_reset = {false, false},
      .eg_steps = roms_->eg_steps[eg_clock_.row].data(),
      .out_index = out_index_,
  };
  if (test_bits) {
    in.attenuation_mask = {(slot_bits_[0] & kTestZeroAttenuation) ? 0u : ~0u,
                           (slot_bits_[1] & kTestZeroAttenuation) ? 0u : ~0u};
    in.phase_reset = {(slot_bits_[0] & kTestPhaseReset) != 0, (slot_bits_[1] & kTestPhaseReset) != 0};
  }
#pragma GCC unroll 18
  for (int i = 0; i < kSlotCount; ++i) ProcessSlot<rhythm_mode, test_bits>(i, in, &mix, &next_mix_);
  return mix;
}

// The frame, stage by stage in the chip's order:
//  1. the free-running LFO counter counts (its carries tick the timers and the LFOs);
//  2. the timers' events (their ticks, start bits, masks, the IRQ reset, the CSM pulse);
//  3. the noise register shifts, once a slot (made up later when no drum reads it);
//  4. the 18 slots in order: envelope, phase, operator, into the sum;
//  5. at the frame's end the tremolo and the vibrato step, the EG counter counts, and the
//     register writes that reach their slots with the next frame land;
//  6. the sum, saturated to 16 bits, goes to the DAC in its 10.3 format.
int16_t Opl2::GenerateFrame() {
  if (quiet_limit_ != 0) CatchUpQuietFrames();
  // 1.
  ClockGlobalCounter();
  out_index_ ^= 1;  // the outputs of two frames ago make way for this frame's
  // 2.
  if (timers_.NeedClock(lfo_counter_)) ClockTimers();
  // 3.
  const bool rhythm_mode = rhythm_ & 0x20;
  if (rhythm_mode || ((test_ | test_before_) & kTestHoldLfos)) {
    ClockNoise();
  } else {
    ++noise_frames_owed_;
  }
  // 4.
  int32_t mix = next_mix_;
  next_mix_ = 0;
  if ((slot_bits_[0] | slot_bits_[1]) & kSlotTestBits) {
    mix = rhythm_mode ? ProcessSlots<true, true>(mix) : ProcessSlots<false, true>(mix);
  } else {
    mix = rhythm_mode ? ProcessSlots<true, false>(mix) : ProcessSlots<false, false>(mix);
  }
  // 5. The tremolo and the vibrato step only in frames that end a 64-frame count or the
  // one before, unless test bits 3 or 7 are involved.
  if (((test_ | test_before_) & (kTestFastLfos | kTestHoldLfos)) || ((lfo_counter_ + 1) & 0x3E) == 0) ClockLfos();
  ClockEgCounter();
  test_before_ = test_;
  if (pending_total_ != 0) {
    if (++pending_now_ == pending_.size()) pending_now_ = 0;
    ApplyPendingWrites();
  }
  if (slot_bits_[1] != slot_bits_[0]) {  // for the slots that see them a frame late
    slot_bits_[1] = slot_bits_[0];
    for (int i = 0; i < kSlotCount; ++i) {
      if (SlotBitsSeenAtOnce(i) != kSlotAllBits) UpdateSlotDerived(i);
    }
  }
  // 6.
  if (mix > 32767) mix = 32767;
  if (mix < -32768) mix = -32768;
  last_linear_ = static_cast<int16_t>(mix);
  if (resting_ == (1u << kSlotCount) - 1) EnterQuietFrames();  // the next frames, if all rest
  return DacValue(mix);
}

void Opl2::GenerateSamples(int16_t* dac, int16_t* linear, size_t count) {
  while (count != 0) {
    if (quiet_frames_ < quiet_limit_) {  // silence, as many frames as may be made so
      const size_t n = std::min<size_t>(count, quiet_limit_ - quiet_frames_);
      quiet_frames_ += static_cast<uint32_t>(n);
      last_linear_ = 0;
      std::fill_n(dac, n, int16_t{0});
      if (linear) std::fill_n(linear, n, int16_t{0});
      dac += n;
      if (linear) linear += n;
      count -= n;
      continue;
    }
    *dac++ = GenerateFrame();
    if (linear) *linear++ = last_linear_;
    --count;
  }
}

// ---- Quiet frames ---------------------------------------------------------------------
//
// While every slot rests, a frame changes only what runs on without the slots: the LFO
// counter and the tremolo, the EG counter, the noise register, the phase accumulators and
// the outputs of the op1 slots (a silent operator still puts out -1 in a negative
// half-wave, which feeds its feedback and reaches op2). Each of those can be brought
// forward by any number of frames at once, as long as the vibrato does not step (which
// changes the phase steps): quiet frames end before it does.

void Opl2::EnterQuietFrames() {
  if (!skip_quiet_frames_ || !timers_.Idle() || (test_ & kTestFrameBits) != 0 ||
      slot_bits_[0] != slot_bits_[1] || timers_.csm_pulse() || next_mix_ != 0) {
    return;
  }
  if (pending_total_ != 0) return;
  // The frames before the one whose end steps the vibrato (the LFO counter at 3FFh).
  quiet_frames_ = 0;
  quiet_limit_ = (0x3FEu - lfo_counter_) & 0x3FF;
}

namespace {

// A resting op1's output in a frame: 0, or -1 in a sine's negative half-wave (the
// exp table gives 0 for an attenuation of 511 and up). Feedback adds -1 to its phase
// when either of its last two outputs was -1, which matters only at phases 0 and 512.
int16_t RestingOp1Output(uint32_t phase, bool feedback, int16_t out_1, int16_t out_2) {
  if (feedback && (out_1 | out_2) != 0) phase = (phase - 1) & 0x3FF;
  return (phase & 0x200) ? -1 : 0;
}

}  // namespace

// The EG counter's frames at the end of `frames` frames (ClockEgCounter `frames` times).
void Opl2::AdvanceEgCounter(uint32_t frames) {
  // T advances at the end of each odd frame: first the frames up to the last advance
  // but one, in counts, then the rest frame by frame.
  uint32_t advances = (frames + (eg_clock_.odd ? 1 : 0)) / 2;
  if (advances > 1) {
    uint32_t counts = advances - 1;
    while (counts != 0) {
      if (eg_carry_ != 0) {
        eg_counter_ = (eg_counter_ + 1 + eg_carry_) & 0x3FFFF;
        eg_carry_ = 0;
        --counts;
        continue;
      }
      const uint32_t to_wrap = 0x40000 - eg_counter_;
      if (counts < to_wrap) {
        eg_counter_ += counts;
        counts = 0;
      } else {
        eg_counter_ = 0;
        eg_carry_ = 1;
        counts -= to_wrap;
      }
    }
    // Those frames' latches: only the last matters, and it comes after.
    const uint32_t skipped = 2 * (advances - 1);
    frames -= skipped;
  }
  for (uint32_t f = 0; f < frames; ++f) ClockEgCounter();
}

void Opl2::CatchUpQuietFrames() {
  const uint32_t k = quiet_frames_;
  quiet_frames_ = quiet_limit_ = 0;
  if (k == 0) return;
  quiet_frames_done_ += k;
  const bool rhythm_mode = rhythm_ & 0x20;
  // The frames' slots: phases advanced, the op1 slots' last two outputs. Frame f (from 0)
  // uses the phase acc + f * step. A phase away from 0 and 512 gives the output without
  // the history; from the last such pair of frames (or from the outputs before, or for a
  // phase that stands still from the repeats its outputs fall into) the rest follows.
  for (int i = 0; i < kSlotCount; ++i) {
    Slot& s = slots_[i];
    const uint32_t acc = s.phase_acc, step = s.phase_step;
    s.phase_acc = acc + k * step;
    const bool drum = rhythm_mode && (i == kSlotHh || i == kSlotTom);
    if (SlotIsOp2(i) || drum) continue;
    auto phase_at = [&](uint32_t f) { return (acc + f * step) >> 22; };
    auto at_edge = [&](uint32_t f) { return (phase_at(f) & 0x1FF) == 0; };
    int16_t out_1 = s.out[out_index_], out_2 = s.out[out_index_ ^ 1];  // latest first
    const bool feedback = s.fb() != 0;
    if (s.ws() != 0) {
      out_1 = out_2 = 0;
    } else {
      uint32_t f = 0, frames = k;
      if (feedback && step == 0 && at_edge(0)) {
        // After two frames the outputs repeat every three (at 512) or every frame (at 0).
        if (k >= 5) frames = 2 + (k - 2) % 3;
      } else if (feedback) {
        uint32_t r = k - 1;
        while (r >= 1 && (at_edge(r) || at_edge(r - 1))) --r;
        if (r >= 1) {
          out_2 = RestingOp1Output(phase_at(r - 1), false, 0, 0);
          out_1 = RestingOp1Output(phase_at(r), false, 0, 0);
          f = r + 1;
        }
      } else {
        f = k >= 2 ? k - 2 : 0;  // without feedback each output is its phase's alone
      }
      for (; f < frames; ++f) {
        const int16_t out = RestingOp1Output(phase_at(f), feedback, out_1, out_2);
        out_2 = out_1;
        out_1 = out;
      }
    }
    // After k frames this frame's outputs go to out[out_index_ ^ (k & 1)].
    const uint8_t last = out_index_ ^ (k & 1);
    s.out[last] = out_1;
    if (k >= 2) s.out[last ^ 1] = out_2;
  }
  if (rhythm_mode) {
    p13_ = static_cast<uint16_t>((slots_[kSlotHh].phase_acc - slots_[kSlotHh].phase_step) >> 22);
    p17_ = static_cast<uint16_t>((slots_[kSlotTc].phase_acc - slots_[kSlotTc].phase_step) >> 22);
  }
  out_index_ ^= k & 1;
  noise_frames_owed_ += k;
  // The LFO counter and the tremolo, which steps at the end of each frame that brings the
  // counter's low six bits to 0.
  const uint8_t tremolo_before = tremolo_value_;
  for (uint32_t n = ((lfo_counter_ & 0x3F) + k) >> 6; n != 0; --n) StepTremolo(true, true);
  lfo_counter_ = (lfo_counter_ + k) & 0x3FF;
  if (tremolo_value_ != tremolo_before) {
    for (Slot& s : slots_) {
      if (s.am_select != 0) UpdateEgOutputs(s);
    }
  }
  AdvanceEgCounter(k);
}

}  // namespace hosted
