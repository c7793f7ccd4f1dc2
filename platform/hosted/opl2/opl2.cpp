#include "platform/hosted/opl2/opl2.h"

#include <cmath>

#include "platform/opl2_registers.h"

namespace hosted {

// ---- The chip's ROMs --------------------------------------------------------------

struct Opl2::Roms {
  // logsin: attenuation of the first sine quarter in log units (1/256 octave).
  std::array<uint16_t, 256> logsin{};
  // exp: the fraction of 2^(i/256), 10 bits, used with a hidden leading 1.
  std::array<uint16_t, 256> exp{};
  // The exp ROM and the shifter behind it, for every 12-bit attenuation a:
  // ((1024 + exp[~a & 255]) * 2) >> (a >> 8).
  std::array<uint16_t, 4096> exp_shifted{};
  // The four waveforms over the 10-bit phase: the logsin entry of the phase's place in
  // the sine quarter, 4095 where the waveform is muted (exp_shifted gives 0 there), and
  // bit 15 set where the output is negated.
  std::array<std::array<uint16_t, 1024>, 4> wave{};
  // The envelope's step (0-3) in a frame, by the frame's EG clock (EgClockRow) and the
  // slot's effective rate 4 * rate_hi + rate_lo (rate_hi 0: the level holds). One more
  // column, kEgBusy, is never 0: a slot whose envelope must run in full this frame
  // reads it (see Slot::eg_hold_rate).
  static constexpr int kEgBusy = Opl2::kEgBusy;
  std::array<std::array<uint8_t, kEgBusy + 1>, 2 * 4 * 14> eg_steps{};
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

const Opl2::Roms& TheRoms() {
  static const Opl2::Roms roms = [] {
    Opl2::Roms r;
    const double kPi = 3.14159265358979323846;
    for (int i = 0; i < 256; ++i) {
      r.logsin[i] = static_cast<uint16_t>(
          std::lround(-std::log2(std::sin((i + 0.5) * kPi / 512.0)) * 256.0));
      r.exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    for (int a = 0; a < 4096; ++a) {
      r.exp_shifted[a] = static_cast<uint16_t>(((1024 + r.exp[(a & 0xFF) ^ 0xFF]) * 2) >> (a >> 8));
    }
    // Phase bits that negate the output (sine's second half) and that mute it (half-sine's
    // second half, quarter-sine's second and fourth quarters).
    constexpr uint16_t kNegateBits[4] = {0x200, 0, 0, 0};
    constexpr uint16_t kMuteBits[4] = {0, 0x200, 0, 0x100};
    for (int ws = 0; ws < 4; ++ws) {
      for (int phase = 0; phase < 1024; ++phase) {
        const int quarter_index = (phase & 0x100) ? 255 - (phase & 0xFF) : (phase & 0xFF);
        uint16_t entry = (phase & kMuteBits[ws]) ? 4095 : r.logsin[quarter_index];
        if (phase & kNegateBits[ws]) entry |= 0x8000;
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

// Timing of the slots relative to the bus, the global counters and the output sum, as
// measured against the gate-level model. The chip commits a register write when the
// register passes in its circulating store, the slots sit at different places in the
// frame relative to that point, the EG counter's step and the output accumulator's
// boundary, and slots 12-17 are placed differently again while rhythm mode is on.
struct SlotTiming {
  uint8_t register_delay;  // frames after a bus write before the slot reads A0-C8
  uint8_t key_delay;       // the same for the KEY bit (and the CSM pulse)
  uint8_t operator_delay;  // the same for its operator registers (20-95; see LevelDelay, WaveDelay)
  bool eg_counter_late;    // the envelope sees the EG counter one frame late
  bool mix_late;           // the output goes into the next frame's sum
};

constexpr std::array<SlotTiming, 18> kMelodicTiming = {{
    {2, 2, 2, false, false}, {2, 2, 2, false, false}, {2, 2, 2, false, false},  // 0-2
    {1, 1, 1, false, false}, {1, 1, 1, false, false}, {1, 1, 1, false, false},  // 3-5
    {1, 1, 2, false, false}, {1, 1, 1, false, false}, {1, 1, 1, false, false},  // 6-8
    {1, 1, 1, false, false}, {1, 1, 1, false, false}, {1, 1, 1, false, false},  // 9-11
    {1, 1, 1, false, false}, {1, 1, 1, true, false},  {0, 0, 1, false, false},  // 12-14
    {1, 1, 1, false, true},  {1, 1, 1, true, false},  {1, 1, 2, true, false},   // 15-17
}};

constexpr std::array<SlotTiming, 18> kRhythmTiming = {{
    {2, 2, 2, false, false}, {2, 2, 2, false, false}, {2, 2, 2, false, false},
    {1, 1, 1, false, false}, {1, 1, 1, false, false}, {1, 1, 1, false, false},
    {1, 1, 2, false, false}, {1, 1, 1, false, false}, {1, 1, 1, false, false},
    {1, 1, 1, false, false}, {1, 1, 1, false, false}, {1, 1, 1, false, false},
    {1, 1, 1, false, false}, {0, 1, 1, false, false}, {0, 0, 1, false, false},  // BD1 HH TOM
    {1, 1, 1, false, true},  {1, 1, 1, false, true},  {0, 0, 2, false, true},   // BD2 SD TC
}};

// The CSM pulse does not travel through the register store with the KEY bits, so the
// delays above do not apply to it: it goes into each channel's key where the channel
// takes it, and a slot sees it by its channel's place in the frame, modulator and carrier
// alike. A timer-1 overflow raises it after channels 7 and 8 have taken their keys for
// the frame: channels 0-6 see it in the frame of the overflow, 7 and 8 one frame later.
// (Measured in melodic mode, where every note of the CSM vector then matches exactly;
// rhythm mode is assumed to be the same.)
constexpr int CsmKeyDelay(int slot) { return SlotChannel(slot) >= 7 ? 1 : 0; }

// Slots 13 and 17 move within the frame when rhythm mode comes on, and their phase
// accumulators advance one extra time in that frame.
constexpr bool AdvancesWhenRhythmComesOn(int slot) { return slot == 13 || slot == 17; }

// BDh is decoded directly, not kept in the circulating store, so its depth bits (7 AM,
// 6 VIB) reach a slot by the slot's place in the frame alone, in either mode: slots 0-5
// pass before the point where a new depth is taken in and see it one frame later than
// slots 6-17.
constexpr int DepthDelay(int slot) { return slot < 6 ? 1 : 0; }

// A slot whose envelope sees the EG counter late also takes its KSL/TL register (40-55) a
// frame later than its other operator registers (at most 2, the oldest frame kept).
constexpr int LevelDelay(const SlotTiming& timing) {
  return timing.operator_delay + (timing.eg_counter_late && timing.operator_delay < 2 ? 1 : 0);
}

// The waveform select is taken from its store one slot-time after the other operator
// registers, at the operator stage, so a slot reads E0-F5 with the delay that the next
// slot in the frame (slot 17: slot 0) has for 20-95.
constexpr int WaveDelay(const std::array<SlotTiming, 18>& timings, int slot) {
  return timings[(slot + 1) % 18].operator_delay;
}

// The feedback depth (C0h bits 3-1) is taken by a modulator at its operator stage, later
// in the frame than its F-number and block. The modulators of channels 3-5 (slots 6-8)
// take it after a new C0h value has passed that point, one frame later than their A0-B8;
// the other modulators with their A0-B8 delay. (Measured on feedback changes while notes
// play: slots 6 and 7 one frame late, slots 0, 12 and 14 not; slots 1, 2, 8 and 13 have
// no change in the vectors that shows, and slot 8 is taken to be like 6 and 7.)
constexpr int FeedbackDelay(const SlotTiming& timing, int slot) {
  return timing.register_delay + (slot >= 6 && slot <= 8 ? 1 : 0);
}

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

Opl2::Opl2() : roms_(&TheRoms()) {
  Reset();
  // What reset leaves alone; on a chip these are whatever they were at power-on.
  lfo_counter_ = 0;  // reads 1 in the first frame
  vibrato_position_ = 0;
  for (Slot& slot : slots_) slot.phase_acc = 0;
  noise_ = 0x5CC118;
  UpdateAllSlotsDerived();
}

void Opl2::Reset() {
  for (Slot& slot : slots_) {
    const uint32_t phase = slot.phase_acc;
    slot = Slot{};
    slot.phase_acc = phase;
  }
  register_frames_ = {};
  frames_to_age_ = 0;
  address_ = 0;
  test_ = 0;
  timer1_preset_ = timer2_preset_ = 0;
  timer_control_ = 0;
  csm_nts_ = 0;
  tremolo_position_ = 0;
  tremolo_value_ = 0;
  // The EG counter has counted once when the first frame after reset is made.
  eg_counter_ = 1;
  eg_clock_ = {};
  eg_clock_last_ = {};
  p13_ = p17_ = 0;
  timer1_count_ = timer2_count_ = 0;
  timer1_running_ = timer2_running_ = false;
  timer1_flag_ = timer2_flag_ = false;
  timer1_tick_ = timer2_tick_ = false;
  csm_key_on_ = false;
  csm_start_pulse_ = false;
  next_mix_ = 0;
  last_linear_ = 0;
  UpdateAllSlotsDerived();
}

// ---- Bus interface and register map ------------------------------------------------
//
// The register map is drawn in platform/opl2_registers.h, which names every register.

void Opl2::WriteAddress(uint8_t value) { address_ = value; }

void Opl2::WriteData(uint8_t value) { WriteRegister(address_, value); }

uint8_t Opl2::ReadStatus() const {
  uint8_t status = 0x06;
  if (timer1_flag_) status |= 0x40;
  if (timer2_flag_) status |= 0x20;
  if (timer1_flag_ || timer2_flag_) status |= 0x80;
  return status;
}

void Opl2::WriteRegister(uint8_t address, uint8_t value) {
  switch (address) {
    case Opl2RegTest: test_ = value; return;
    case Opl2RegTimer1: timer1_preset_ = value; return;
    case Opl2RegTimer2: timer2_preset_ = value; return;
    case Opl2RegTimerControl: WriteTimerControl(value); return;
    case Opl2RegCsmNoteSelect:
      csm_nts_ = value & 0xC0;
      UpdateAllSlotsDerived();
      return;
    case Opl2RegRhythm:
      register_frames_[0].depth = value & 0xC0;
      register_frames_[0].rhythm = value & 0x3F;
      frames_to_age_ = 2;
      UpdateAllSlotsDerived();  // rhythm mode changes how slots 12-17 read their channels
      return;
    default: break;
  }
  const int group = address & Opl2GroupMask;  // 20h-E0h select a register file, 00h nothing
  const int offset = address & 0x1F;
  switch (group) {
    case Opl2RegOperatorFlags:   // 20-3F
    case Opl2RegOperatorLevel:   // 40-5F
    case Opl2RegAttackDecay:     // 60-7F
    case Opl2RegSustainRelease:  // 80-9F
    case Opl2RegWaveform:        // E0-FF
      if ((offset & 7) >= 6 || offset >= 0x18) return;
      WriteOperatorRegister(group, (offset & 7) + 6 * (offset >> 3), value);
      return;
    case Opl2RegFrequencyLow:  // A0-BF
    case Opl2RegFeedback: {    // C0-DF
      if (group == Opl2RegFeedback && offset >= 0x10) return;
      const int row = offset & 0x0F;
      int channel;
      if (row < 9) channel = row;
      else if (row <= 0x0B) channel = row - 9;
      else if (row >= 0x0E) channel = row - 0x0E;
      else return;  // C, D (BDh is decoded above)
      const int channel_group = group == Opl2RegFeedback ? Opl2RegFeedback
                                : offset < 0x10               ? Opl2RegFrequencyLow
                                                              : Opl2RegKeyBlock;
      WriteChannelRegister(channel_group, channel, value);
      return;
    }
    default: return;
  }
}

void Opl2::WriteTimerControl(uint8_t value) {
  if (value & 0x80) {
    timer1_flag_ = timer2_flag_ = false;
    return;
  }
  timer_control_ = value & 0x7F;
  if (timer_control_ & 0x40) timer1_flag_ = false;
  if (timer_control_ & 0x20) timer2_flag_ = false;
}

void Opl2::WriteOperatorRegister(int group, int slot_index, uint8_t value) {
  OperatorRegs& s = register_frames_[0].operators[slot_index];
  switch (group) {
    case Opl2RegOperatorFlags:
      s.am = (value >> 7) & 1;
      s.vib = (value >> 6) & 1;
      s.egt = (value >> 5) & 1;
      s.ksr = (value >> 4) & 1;
      s.mult2 = kMultiplierX2[value & 0x0F];
      break;
    case Opl2RegOperatorLevel:
      s.ksl = value >> 6;
      s.tl = value & 0x3F;
      break;
    case Opl2RegAttackDecay:
      s.ar = value >> 4;
      s.dr = value & 0x0F;
      break;
    case Opl2RegSustainRelease:
      s.sl = (value >> 4) == 15 ? 31 : (value >> 4);
      s.rr = value & 0x0F;
      break;
    case Opl2RegWaveform:
      if (test_ & 0x20) s.ws = value & 3;  // WSE gates the write itself
      break;
    default: break;
  }
  frames_to_age_ = 2;
  UpdateSlotDerived(slot_index);
}

void Opl2::WriteChannelRegister(int group, int channel_index, uint8_t value) {
  ChannelRegs& c = register_frames_[0].channels[channel_index];
  switch (group) {
    case Opl2RegFrequencyLow: c.fnum = static_cast<uint16_t>((c.fnum & 0x300) | value); break;
    case Opl2RegKeyBlock:
      c.fnum = static_cast<uint16_t>((c.fnum & 0xFF) | ((value & 3) << 8));
      c.block = (value >> 2) & 7;
      c.key = (value >> 5) & 1;
      break;
    default:
      c.fb = (value >> 1) & 7;
      c.cnt = value & 1;
      break;
  }
  frames_to_age_ = 2;
  UpdateSlotDerived(OpSlot(channel_index, 1));
  UpdateSlotDerived(OpSlot(channel_index, 2));
}

void Opl2::UpdateSlotDerived(int slot_index) {
  Slot& s = slots_[slot_index];
  const bool rhythm_mode = register_frames_[0].rhythm & 0x20;
  const SlotTiming& timing = (rhythm_mode ? kRhythmTiming : kMelodicTiming)[slot_index];
  const RegisterFrame& frame = register_frames_[timing.register_delay];
  static_cast<OperatorRegs&>(s) = register_frames_[timing.operator_delay].operators[slot_index];
  const OperatorRegs& level_regs = register_frames_[LevelDelay(timing)].operators[slot_index];
  s.ksl = level_regs.ksl;
  s.tl = level_regs.tl;
  const int ch_index = SlotChannel(slot_index);
  const ChannelRegs& c = frame.channels[ch_index];
  const bool op2 = SlotIsOp2(slot_index);

  // Key: the channel's KEY bit, the CSM pulse, the slot's rhythm bit (BDh reaches every
  // slot at once).
  s.key = register_frames_[timing.key_delay].channels[ch_index].key ||
          register_frames_[CsmKeyDelay(slot_index)].csm_key_on ||
          (rhythm_mode && (register_frames_[0].rhythm & kRhythmKeyBit[slot_index]));

  const int key_code = c.block * 2 + ((csm_nts_ & 0x40) ? (c.fnum >> 8) & 1 : (c.fnum >> 9) & 1);
  s.ks = static_cast<uint8_t>(s.ksr ? key_code : key_code >> 2);
  int ksl_eg = 0;
  if (s.ksl != 0) {
    int k = kKslTable[c.fnum >> 6] - 8 * (8 - c.block);
    if (k < 0) k = 0;
    ksl_eg = (4 * k) >> kKslShift[s.ksl];
  }
  s.level_offset_eg = static_cast<uint16_t>(4 * s.tl + ksl_eg);
  const uint8_t depth = register_frames_[DepthDelay(slot_index)].depth;
  s.am_select = !s.am ? 0 : (depth & 0x80) ? 2 : 1;
  s.ws = register_frames_[WaveDelay(rhythm_mode ? kRhythmTiming : kMelodicTiming, slot_index)]
             .operators[slot_index].ws;
  s.wave = roms_->wave[s.ws].data();
  // Envelope rates by state: rate_hi = R + (ks >> 2) up to 15 (0 when R = 0, the level
  // holds), rate_lo = ks & 3.
  const uint8_t rates[4] = {s.ar, s.dr, static_cast<uint8_t>(s.egt ? 0 : s.rr), s.rr};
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

  s.increment = ((((uint32_t{c.fnum} << c.block) >> 1) * s.mult2) >> 1);
  s.phase_step = s.increment;
  if (s.vib && (vibrato_position_ & 3) != 0) {
    // Vibrato: +-(f >> 8) or +-(f >> 7) (deep), +-(f >> 9) or +-(f >> 8) (shallow).
    const int deep = (depth >> 6) & 1;
    uint32_t fnum = c.fnum;
    const uint32_t offset = fnum >> ((vibrato_position_ & 3) == 2 ? 8 - deep : 9 - deep);
    if (vibrato_position_ & 4) fnum = (fnum - offset) & 0x3FF;  // 10-bit add of the negative
    else fnum += offset;                                         // may carry into bit 10
    s.phase_step = ((((fnum << c.block) >> 1) * s.mult2) >> 1);
  }

  // Modulation: op1 its own feedback, op2 in FM mode op1's output of this frame.
  const uint8_t fb = register_frames_[FeedbackDelay(timing, slot_index)].channels[ch_index].fb;
  s.fb_shift = static_cast<uint8_t>(op2 ? 0 : 9 - fb);
  s.modulation_mask = (op2 ? !c.cnt : fb != 0) ? -1 : 0;
  // Mix: carriers, op1 of additive channels, rhythm voices twice; BD's op1 is never heard.
  if (rhythm_mode && ch_index >= 6) {
    s.mix_weight = slot_index == kSlotBd1 ? 0 : 2;
  } else {
    s.mix_weight = (op2 || c.cnt) ? 1 : 0;
  }
}

void Opl2::UpdateAllSlotsDerived() {
  for (int i = 0; i < kSlotCount; ++i) UpdateSlotDerived(i);
}

// ---- Frame pipeline -------------------------------------------------------------------

// The free-running 10-bit counter; its carries tick the timers (every 4 frames and
// every 16), the tremolo (64) and the vibrato (1024).
void Opl2::ClockGlobalCounter() {
  lfo_counter_ = (lfo_counter_ + 1) & 0x3FF;
  const bool fast = test_ & 0x02;
  timer1_tick_ = fast || (lfo_counter_ & 0x03) == 0;
  timer2_tick_ = fast || (lfo_counter_ & 0x0F) == 0;
}

// Timers: an 8-bit up-counter each, loaded with the preset when started (0 -> 1 of the
// start bit, sampled once a frame) and on every overflow. A load takes the place of that
// frame's tick. Overflow sets the flag unless the timer is masked; timer-1 loads give
// the CSM key-on pulse: an overflow in its own frame, a start in the frame after the load.
// (The vectors cannot tell whether the counter, too, is loaded a frame after the start
// bit is written: no start in them lands in the frame just before a tick, the one case
// where the two would differ. The counter is loaded at once here.)
void Opl2::ClockTimers() {
  const bool start1 = timer_control_ & 0x01;
  const bool start2 = timer_control_ & 0x02;
  csm_key_on_ = csm_start_pulse_;
  csm_start_pulse_ = false;
  if (start1) {
    const bool start = !timer1_running_;
    bool overflow = false;
    if (!start && timer1_tick_ && ++timer1_count_ == 0) {
      overflow = true;
      if (!(timer_control_ & 0x40)) timer1_flag_ = true;
    }
    if (start || overflow) timer1_count_ = timer1_preset_;
    if (csm_nts_ & 0x80) {
      if (overflow) csm_key_on_ = true;
      if (start) csm_start_pulse_ = true;
    }
  }
  timer1_running_ = start1;
  if (start2) {
    bool load = !timer2_running_;
    if (!load && timer2_tick_ && ++timer2_count_ == 0) {
      load = true;
      if (!(timer_control_ & 0x20)) timer2_flag_ = true;
    }
    if (load) timer2_count_ = timer2_preset_;
  }
  timer2_running_ = start2;
}

// At the end of a frame the tremolo steps on the counter's 64-frame carry and the vibrato
// a frame before its 1024-frame carry; the next frame's slots use the new values.
void Opl2::ClockLfos() {
  const uint8_t vibrato_before = vibrato_position_;
  if (test_ & 0x80) {
    lfo_counter_ = 0;
    tremolo_position_ = 0;
    vibrato_position_ = 0;
  } else {
    const bool fast = test_ & 0x08;
    if (fast || (lfo_counter_ & 0x3F) == 0) {
      tremolo_position_ = static_cast<uint8_t>(tremolo_position_ == 209 ? 0 : tremolo_position_ + 1);
    }
    if (fast || lfo_counter_ == 0x3FF) vibrato_position_ = (vibrato_position_ + 1) & 7;
  }
  const int value = tremolo_position_ <= 105 ? tremolo_position_ : 210 - tremolo_position_;
  tremolo_value_ = static_cast<uint8_t>(value);
  if (vibrato_position_ != vibrato_before) UpdateAllSlotsDerived();  // the phase steps
}

template <bool rhythm_mode, bool test_bits>
inline __attribute__((always_inline)) void Opl2::ProcessSlot(int i, const FrameInputs& in,
                                                              int32_t* mix, int32_t* next_mix) {
  Slot& s = slots_[i];
  const SlotTiming& timing = (rhythm_mode ? kRhythmTiming : kMelodicTiming)[i];
  const bool op2 = SlotIsOp2(i);

  // a. Key, b. envelope, c. phase. An envelope that holds (see Slot::eg_hold_rate) and
  // whose rate does not step in this frame changes nothing, and its key cannot start an
  // attack; otherwise it runs in full with the key as UpdateSlotDerived keeps it.
  const uint8_t* eg_steps = timing.eg_counter_late ? in.eg_steps_late : in.eg_steps;
  const uint32_t am_eg = in.am_eg[s.am_select];
  const uint32_t attenuation_mask = test_bits ? in.attenuation_mask : ~0u;
  uint32_t attenuation;
  bool key_on = false;
  if (eg_steps[s.eg_hold_rate] == 0) {
    attenuation = (s.eg_level + s.level_offset_eg + am_eg) & attenuation_mask;
  } else {
    const bool key = s.key;
    key_on = key && s.eg_state == kRelease;
    attenuation = EnvelopeStage(s, key, key_on, eg_steps, am_eg, attenuation_mask);
  }
  if (AdvancesWhenRhythmComesOn(i) && rhythm_mode && !(register_frames_[1].rhythm & 0x20)) {
    s.phase_acc = (s.phase_acc + s.increment) & 0x7FFFF;
  }
  uint32_t phase = PhaseStage(s, key_on || (test_bits && in.phase_reset));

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

  // d. Modulation: op1 its own feedback, op2 in FM mode op1's output of this frame; the
  // mask is 0 for op1 without feedback and for op2 in additive mode.
  int32_t modulation = 0;
  if (!rhythm_voice) {
    if (!op2) {
      modulation = ((s.out_1 + s.out_2) >> s.fb_shift) & s.modulation_mask;
    } else {
      modulation = slots_[i - 3].out_1 & s.modulation_mask;
    }
  }

  // e. Operator, f. history. A muted carrier's output would reach nothing.
  const bool muted = s.muted;
  const int16_t out =
      (op2 && muted) ? 0
                       : OperatorStage((phase + static_cast<uint32_t>(modulation)) & 0x3FF,
                                       attenuation, s.wave);
  s.out_2 = s.out_1;
  s.out_1 = out;

  // Mix, muted slots not at all.
  if (muted) return;
  int32_t* sum = timing.mix_late ? next_mix : mix;
  *sum += s.mix_weight * out;
}

inline __attribute__((always_inline)) uint32_t Opl2::EnvelopeStage(Slot& s, bool key,
                                                                     bool key_on,
                                                                     const uint8_t* eg_steps,
                                                                     uint32_t am_eg,
                                                                     uint32_t attenuation_mask) {
  // The attenuation this frame uses comes from the level before this frame's step. It is
  // 9 bits on the chip, held at 511; that hold is left to the operator's hold at 4095,
  // which gives the same silent output for anything from 511 up.
  const uint32_t attenuation = (s.eg_level + s.level_offset_eg + am_eg) & attenuation_mask;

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
        if ((level >> 4) == s.sl) {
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
                     !(s.eg_state == kDecay && (level >> 4) == s.sl) && next_muted == s.muted;
  s.eg_hold_rate = holds ? s.eg_rate[s.eg_state] : kEgBusy;
  return attenuation;
}

// Returns the phase this frame uses (before the advance) and advances the accumulator by
// the step UpdateSlotDerived keeps (vibrato included); a reset (key-on, test bit 2) loads
// it with 0 + step.
inline __attribute__((always_inline)) uint32_t Opl2::PhaseStage(Slot& s, bool reset) {
  const uint32_t phase = (s.phase_acc >> 9) & 0x3FF;
  s.phase_acc = ((reset ? 0 : s.phase_acc) + s.phase_step) & 0x7FFFF;
  return phase;
}

// Phase (10 bits, after modulation) and attenuation (EG units, 511 and up silent) ->
// 13-bit signed output. Branch-free: the waveform table gives the logsin entry, the muted
// half-waves (as an attenuation beyond the exp ROM's reach) and the negated ones.
inline __attribute__((always_inline)) int16_t Opl2::OperatorStage(uint32_t phase,
                                                                   uint32_t attenuation_eg,
                                                                   const uint16_t* wave) const {
  const uint32_t entry = wave[phase];
  uint32_t a = (entry & 0x7FFF) + 8u * attenuation_eg;
  a = a < 4095 ? a : 4095;
  const int32_t magnitude = roms_->exp_shifted[a];
  const int32_t negate = -static_cast<int32_t>(entry >> 15);
  return static_cast<int16_t>(magnitude ^ negate);  // ones' complement when negative
}

// The noise LFSR: 23 bits, shifted left once per slot (18 times a frame), the new bit 0
// being bit 22 XOR bit 8; an all-zero register shifts in a 1. Nine shifts at a time only
// need bits that are already there: new bits k = 8..0 come from bits 22-(8-k) and 8-(8-k).
void Opl2::ClockNoise() {
  noise_frame_ = noise_;
  for (int half = 0; half < 2; ++half) {
    if (noise_ == 0 && !(test_ & 0x80)) {
      for (int k = 0; k < 9; ++k) {
        noise_ = noise_ == 0 ? 1 : (((noise_ << 1) | (((noise_ >> 22) ^ (noise_ >> 8)) & 1)) & 0x7FFFFF);
      }
    } else {
      // Test bit 7 makes the register shift in 1s.
      const uint32_t new_bits = (test_ & 0x80) ? 0x1FF : ((noise_ >> 14) ^ noise_) & 0x1FF;
      noise_ = ((noise_ << 9) | new_bits) & 0x7FFFFF;
    }
  }
}

// T advances every second frame; z and t are latched from it at the end of odd frames.
void Opl2::ClockEgCounter() {
  eg_clock_last_ = eg_clock_;
  if (eg_clock_.odd) {
    const uint16_t low = eg_counter_ & 0x1FFF;
    eg_clock_.z = low == 0 ? 0 : static_cast<uint8_t>(1 + __builtin_ctz(low));
    eg_clock_.t = eg_counter_ & 3;
    eg_counter_ = (eg_counter_ + 1) & 0x1FFF;
  }
  eg_clock_.odd = !eg_clock_.odd;
  eg_clock_.row = static_cast<uint8_t>(EgClockRow(eg_clock_.z, eg_clock_.t, eg_clock_.odd));
}

// The register frames age by one: what was written this frame reaches the slots that read
// with a delay.
void Opl2::AgeRegisterFrames() {
  if (frames_to_age_ == 0) return;
  --frames_to_age_;
  register_frames_[2] = register_frames_[1];
  register_frames_[1] = register_frames_[0];
  UpdateAllSlotsDerived();
}

// The 18 slots in order, unrolled and made once per mode, so that each slot's channel,
// operator and timing are constants, and once more for frames with test bits 0 or 2 on.
// Returns the mix with this frame's outputs added.
template <bool rhythm_mode, bool test_bits>
__attribute__((noinline)) int32_t Opl2::ProcessSlots(int32_t mix) {
  const FrameInputs in = {
      // Tremolo: 0-105 as AM attenuation >> 4 (1 dB) or >> 2 (4.8 dB deep).
      .am_eg = {0, static_cast<uint8_t>(tremolo_value_ >> 4),
                static_cast<uint8_t>(tremolo_value_ >> 2)},
      .attenuation_mask = (test_ & 0x01) ? 0u : ~0u,
      .phase_reset = (test_ & 0x04) != 0,
      .eg_steps = roms_->eg_steps[eg_clock_.row].data(),
      .eg_steps_late = roms_->eg_steps[eg_clock_last_.row].data(),
  };
#pragma GCC unroll 18
  for (int i = 0; i < kSlotCount; ++i) ProcessSlot<rhythm_mode, test_bits>(i, in, &mix, &next_mix_);
  return mix;
}

// The frame: global counters and timers, the 18 slots in order, then the counters that
// step at the frame's end; the sum saturated to 16 bits and put into the DAC format.
int16_t Opl2::GenerateSample() {
  ClockGlobalCounter();
  ClockTimers();
  if (register_frames_[0].csm_key_on != csm_key_on_) {
    register_frames_[0].csm_key_on = csm_key_on_;  // reaches the slots by CsmKeyDelay
    frames_to_age_ = 2;
    UpdateAllSlotsDerived();
  }
  ClockNoise();
  int32_t mix = next_mix_;
  next_mix_ = 0;
  const bool rhythm_mode = register_frames_[0].rhythm & 0x20;
  if (test_ & 0x05) {
    mix = rhythm_mode ? ProcessSlots<true, true>(mix) : ProcessSlots<false, true>(mix);
  } else {
    mix = rhythm_mode ? ProcessSlots<true, false>(mix) : ProcessSlots<false, false>(mix);
  }
  ClockLfos();
  ClockEgCounter();
  if (frames_to_age_ != 0) AgeRegisterFrames();
  if (mix > 32767) mix = 32767;
  if (mix < -32768) mix = -32768;
  last_linear_ = static_cast<int16_t>(mix);
  return DacValue(mix);
}

}  // namespace hosted
