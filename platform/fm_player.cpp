// FmPlayer: the module player on the OPL2 chip and the level bars.
//
// The tick routine and the frame loop share nothing but the nine channel levels, one
// byte each, stored whole by the tick and loaded whole by DrawLevelBars (on the hosted
// PC the tick runs on another thread; a relaxed byte store or load is a plain move on
// the 386). Everything else below belongs to whoever holds the player: the main flow
// before the tick is hooked and after it is given back, the tick in between.
//
// The player writes the registers of the map in platform/opl2_registers.h: the test
// register's waveform select, the timers (for the probe only), the operator and channel
// registers of the nine melodic channels; CSM, note select and the rhythm section stay 0.
#include "platform/fm_player.h"

#include <atomic>

#include "platform/graphics_screen.h"
#include "platform/interrupts.h"
#include "platform/opl2_registers.h"
#include "platform/ports.h"

namespace {

// ---- chip constants -----------------------------------------------------------------
constexpr uint8_t TimersMasked = Opl2TimerMask1 | Opl2TimerMask2;
// Timer 2 masked, timer 1 running.
constexpr uint8_t Timer1Start = Opl2TimerMask2 | Opl2TimerStart1;
constexpr uint8_t StatusTimerBits = Opl2StatusIrq | Opl2StatusTimer1 | Opl2StatusTimer2;
constexpr uint8_t StatusTimer1Expired = Opl2StatusIrq | Opl2StatusTimer1;
static_assert(FmChannels == Opl2Channels, "a module channel is a chip channel");

// Status reads after a register number and after a value: a real OPL2 needs about
// 3.3 us and 23 us before it takes the next byte, and each port read takes about 1 us.
constexpr uint8_t AddressDelayReads = 6;
constexpr uint8_t DataDelayReads = 35;

// Frequency numbers of the twelve semitones of an octave.
constexpr uint16_t SemitoneFrequency[12] = {363, 385, 408, 432, 458, 485,
                                            514, 544, 577, 611, 647, 686};

// ---- module constants ---------------------------------------------------------------
enum InstrumentField : uint8_t {
  InsCarrierFlags = 0,
  InsModulatorFlags = 1,
  InsCarrierLevel = 2,
  InsModulatorLevel = 3,
  InsCarrierAttackDecay = 4,
  InsModulatorAttackDecay = 5,
  InsCarrierSustainRelease = 6,
  InsModulatorSustainRelease = 7,
  InsFeedback = 8,
  InsCarrierWaveform = 9,
  InsModulatorWaveform = 10,
  InsFineTune = 11,
};
constexpr uint8_t LastNote = 96;
constexpr uint8_t OrderJumpFirst = 0x80;
constexpr uint8_t OrderJumpLast = 0xB0;
constexpr uint8_t StartSpeed = 2;
constexpr uint8_t MaxLevel = 15;

// ---- level bars ---------------------------------------------------------------------
constexpr int16_t BarPitch = 10;
constexpr int16_t BarWidth = 9;
constexpr int16_t BarWindowRows = 48;
constexpr int16_t BarBottomBelowY = 30;  // window row j is screen row y + 30 - j
constexpr int16_t BarRowsPerLevel = 3;

// ---- player state -------------------------------------------------------------------
struct Channel {
  uint8_t instrument;      // the instrument on the channel
  uint16_t frequency;      // frequency number, 10 bits
  uint8_t block;           // octave, 3 bits
  bool key_on;             // a note is held (not released)
  int8_t slide;            // added to the frequency's low eight bits every tick; 0: none
  uint8_t carrier_level;   // chip value of 40h + carrier: key-scale level, attenuation
  uint8_t modulator_level; // the same for the modulator
  bool struck;             // a note was struck in this tick
  bool restart;            // the chip must see the key go off and on again
  bool load;               // the instrument's bytes go to the chip in this tick
};

const uint8_t* HeldModule = nullptr;
uint32_t HeldModuleBytes = 0;
bool BarsOn = false;
std::atomic<bool> Playing{false};  // read by tools from the tick's thread
uint16_t ChipBase = FmNoChip;

uint8_t Speed = StartSpeed;
uint8_t Countdown = 1;
uint8_t OrderPosition = 0;
uint8_t PatternNumber = 0;
uint8_t PatternRow = 0;
bool PatternBreak = false;
Channel Channels[FmChannels];
uint8_t ChipRegisters[256];  // what the chip holds, so only changes are written

std::atomic<uint8_t> Levels[FmChannels];

// ---- module reads -------------------------------------------------------------------
// Every byte at or beyond the module's end reads as zero.
uint8_t ModuleByte(uint32_t offset) {
  return offset < HeldModuleBytes ? HeldModule[offset] : 0;
}

uint8_t InstrumentByte(uint8_t instrument, uint8_t byte) {
  return ModuleByte(static_cast<uint32_t>(instrument) * FmInstrumentBytes + byte);
}

// ---- chip writes --------------------------------------------------------------------
void ChipDelay(uint16_t base, uint8_t reads) {
  for (uint8_t i = 0; i < reads; ++i) PortIn(base);
}

void ChipOut(uint16_t base, uint8_t reg, uint8_t value) {
  PortOut(base, reg);
  ChipDelay(base, AddressDelayReads);
  PortOut(static_cast<uint16_t>(base + 1), value);
  ChipDelay(base, DataDelayReads);
}

// Writes a register of the chip that plays (none: only the copy is kept).
void ChipPut(uint8_t reg, uint8_t value) {
  ChipRegisters[reg] = value;
  if (ChipBase != FmNoChip) ChipOut(ChipBase, reg, value);
}

// Writes a register only when its value changes.
void ChipSet(uint8_t reg, uint8_t value) {
  if (ChipRegisters[reg] != value) ChipPut(reg, value);
}

uint8_t Modulator(uint8_t channel) { return Opl2ModulatorOffset[channel]; }
uint8_t Carrier(uint8_t channel) {
  return static_cast<uint8_t>(Opl2ModulatorOffset[channel] + Opl2CarrierDistance);
}

// ---- the probe ----------------------------------------------------------------------
// One display refresh: wait for a vertical retrace to begin, then to end.
void WaitRefresh() {
  while ((PortIn(PortInputStatus) & InputStatusRetrace) == 0) {
  }
  while ((PortIn(PortInputStatus) & InputStatusRetrace) != 0) {
  }
}

void ResetTimers(uint16_t base) {
  ChipOut(base, Opl2RegTimerControl, TimersMasked);
  ChipOut(base, Opl2RegTimerControl, Opl2TimerResetFlags);
}

// The timer test: with both timers reset the status reads 000b in its top bits; after
// timer 1 has run for two refreshes it reads 110b. Four refreshes, answer or not.
bool ChipAnswers(uint16_t base) {
  ResetTimers(base);
  WaitRefresh();
  WaitRefresh();
  const uint8_t idle = PortIn(base) & StatusTimerBits;
  ChipOut(base, Opl2RegTimer1, 0xFF);
  ChipOut(base, Opl2RegTimerControl, Timer1Start);
  WaitRefresh();
  WaitRefresh();
  const uint8_t expired = PortIn(base) & StatusTimerBits;
  ResetTimers(base);
  return idle == 0 && expired == StatusTimer1Expired;
}

uint16_t FindChip() {
  for (uint16_t base : FmProbeBases) {
    if (ChipAnswers(base)) return base;
  }
  return FmNoChip;
}

// ---- channels -----------------------------------------------------------------------
// The key-scale-level field of a record, as the chip is given it: 1 and 3 exchanged.
uint8_t ChipKeyScale(uint8_t stored) {
  return static_cast<uint8_t>(((4 - (stored >> 6)) & 3) << 6);
}

void SetLevels(uint8_t level) {
  for (auto& l : Levels) l.store(level, std::memory_order_relaxed);
}

// Puts an instrument on a channel: current attenuations from the record; the chip gets
// its bytes, keyed off, in this tick's writes.
void PutInstrument(uint8_t channel, uint8_t instrument) {
  Channel& c = Channels[channel];
  c.instrument = instrument;
  const uint8_t carrier = InstrumentByte(instrument, InsCarrierLevel);
  const uint8_t modulator = InstrumentByte(instrument, InsModulatorLevel);
  const bool additive = InstrumentByte(instrument, InsFeedback) & Opl2ConnectionAdditive;
  c.carrier_level = static_cast<uint8_t>(ChipKeyScale(carrier) | (carrier & Opl2AttenuationMask));
  c.modulator_level = static_cast<uint8_t>(
      (additive ? ChipKeyScale(modulator) : (modulator & 0xC0)) | (modulator & Opl2AttenuationMask));
  c.key_on = false;
  c.restart = false;
  c.load = true;
}

void StrikeNote(uint8_t channel, uint8_t note) {
  Channel& c = Channels[channel];
  const uint8_t octave = static_cast<uint8_t>((note - 1) / 12);
  const uint16_t table = SemitoneFrequency[(note - 1) % 12];
  const uint8_t fine = InstrumentByte(c.instrument, InsFineTune) >> 4;
  c.frequency = static_cast<uint16_t>((table & 0x300) | ((table + fine) & 0xFF));
  c.block = octave;
  c.slide = 0;
  c.key_on = true;
  c.restart = true;
  c.struck = true;
}

void SlideFrequency(Channel& c) {
  const uint8_t low = static_cast<uint8_t>((c.frequency & 0xFF) + c.slide);
  c.frequency = static_cast<uint16_t>((c.frequency & 0x300) | low);
}

uint8_t Attenuation(uint8_t chip_level) { return chip_level & Opl2AttenuationMask; }

void ApplyEffect(uint8_t channel, uint8_t effect) {
  Channel& c = Channels[channel];
  const uint8_t x = effect & 0x0F;
  const uint8_t attenuation = static_cast<uint8_t>(4 * x);
  switch (effect >> 4) {
    case 0x0:
      if (effect == 0x01) PatternBreak = true;
      break;
    case 0x1:
      c.slide = static_cast<int8_t>(x + 1);
      break;
    case 0x2:
      c.slide = static_cast<int8_t>(-(x + 1));
      break;
    case 0xA:
      c.carrier_level = attenuation;
      break;
    case 0xB:
      c.modulator_level = attenuation;
      break;
    case 0xC:
      c.carrier_level = static_cast<uint8_t>((c.carrier_level & 0xC0) | attenuation);
      if (InstrumentByte(c.instrument, InsFeedback) & Opl2ConnectionAdditive) {
        c.modulator_level = static_cast<uint8_t>((c.modulator_level & 0xC0) | attenuation);
      }
      break;
    case 0xF:
      Speed = static_cast<uint8_t>(x + 1);
      Countdown = Speed;
      break;
    default:
      break;
  }
}

void ApplyCell(uint8_t channel, uint8_t note, uint8_t effect) {
  if (note == FmNoteInstrument) {
    const uint8_t instrument = effect & 0x7F;
    if (Channels[channel].instrument != instrument) PutInstrument(channel, instrument);
    return;
  }
  if (note >= 1 && note <= LastNote) {
    StrikeNote(channel, note);
  } else if (note == FmNoteKeyOff) {
    Channels[channel].key_on = false;
  }
  ApplyEffect(channel, effect);
}

// ---- the order list -----------------------------------------------------------------
// Settles play on a position: a jump entry is followed at once. Play that runs past the
// last position goes on at position 0, and a chain of jumps that never reaches a pattern
// is cut after one pass over the list and plays pattern 0.
void EnterPosition(uint8_t position) {
  for (uint8_t hop = 0; hop <= FmOrderEntries; ++hop) {
    if (position >= FmOrderEntries) position = 0;
    const uint8_t entry = ModuleByte(FmOrderOffset + position);
    if (entry < OrderJumpFirst) {
      OrderPosition = position;
      PatternNumber = entry;
      return;
    }
    position = entry <= OrderJumpLast ? static_cast<uint8_t>(entry - OrderJumpFirst) : 0;
  }
  OrderPosition = position;
  PatternNumber = 0;
}

void PlayRow() {
  const uint32_t row = FmPatternOffset + static_cast<uint32_t>(PatternNumber) * FmPatternBytes +
                       static_cast<uint32_t>(PatternRow) * FmRowBytes;
  PatternBreak = false;
  for (uint8_t k = 0; k < FmChannels; ++k) {
    const uint32_t cell = row + static_cast<uint32_t>(k) * FmCellBytes;
    ApplyCell(k, ModuleByte(cell), ModuleByte(cell + 1));
  }
  ++PatternRow;
  if (PatternRow >= FmPatternRows || PatternBreak) {
    PatternRow = 0;
    EnterPosition(static_cast<uint8_t>(OrderPosition + 1));
  }
}

// ---- levels -------------------------------------------------------------------------
void UpdateLevels() {
  for (int k = FmChannels - 1; k >= 0; --k) {
    const Channel& c = Channels[k];
    uint8_t level = Levels[k].load(std::memory_order_relaxed);
    if (c.struck) {
      const int loudness =
          (128 - Attenuation(c.carrier_level) - Attenuation(c.modulator_level)) / 8;
      level = static_cast<uint8_t>(loudness < MaxLevel ? loudness : MaxLevel);
    } else if (level != FmLevelNone) {
      level = level == 0 ? FmLevelNone : static_cast<uint8_t>(level - 1);
    }
    Levels[k].store(level, std::memory_order_relaxed);
  }
}

// ---- chip writes of a tick ----------------------------------------------------------
uint8_t KeyBlock(const Channel& c, bool key_on) {
  return static_cast<uint8_t>((key_on ? Opl2KeyOn : 0) | (c.block << 2) | (c.frequency >> 8));
}

void LoadInstrument(uint8_t channel) {
  const Channel& c = Channels[channel];
  const uint8_t i = c.instrument;
  const uint8_t car = Carrier(channel);
  const uint8_t mod = Modulator(channel);
  ChipPut(static_cast<uint8_t>(Opl2RegKeyBlock + channel), KeyBlock(c, false));
  ChipPut(static_cast<uint8_t>(Opl2RegOperatorFlags + car), InstrumentByte(i, InsCarrierFlags));
  ChipPut(static_cast<uint8_t>(Opl2RegOperatorFlags + mod), InstrumentByte(i, InsModulatorFlags));
  ChipPut(static_cast<uint8_t>(Opl2RegOperatorLevel + car), c.carrier_level);
  ChipPut(static_cast<uint8_t>(Opl2RegOperatorLevel + mod), c.modulator_level);
  ChipPut(static_cast<uint8_t>(Opl2RegAttackDecay + car),
          InstrumentByte(i, InsCarrierAttackDecay));
  ChipPut(static_cast<uint8_t>(Opl2RegAttackDecay + mod),
          InstrumentByte(i, InsModulatorAttackDecay));
  ChipPut(static_cast<uint8_t>(Opl2RegSustainRelease + car),
          InstrumentByte(i, InsCarrierSustainRelease));
  ChipPut(static_cast<uint8_t>(Opl2RegSustainRelease + mod),
          InstrumentByte(i, InsModulatorSustainRelease));
  ChipPut(static_cast<uint8_t>(Opl2RegFeedback + channel), InstrumentByte(i, InsFeedback));
  ChipPut(static_cast<uint8_t>(Opl2RegWaveform + car), InstrumentByte(i, InsCarrierWaveform));
  ChipPut(static_cast<uint8_t>(Opl2RegWaveform + mod), InstrumentByte(i, InsModulatorWaveform));
}

void WriteChannel(uint8_t channel) {
  Channel& c = Channels[channel];
  const uint8_t key_block = static_cast<uint8_t>(Opl2RegKeyBlock + channel);
  if (c.load) LoadInstrument(channel);
  ChipSet(static_cast<uint8_t>(Opl2RegOperatorLevel + Carrier(channel)), c.carrier_level);
  ChipSet(static_cast<uint8_t>(Opl2RegOperatorLevel + Modulator(channel)), c.modulator_level);
  // A new note cuts the old one: the chip must see the key released before it goes on.
  if (c.restart && (ChipRegisters[key_block] & Opl2KeyOn)) {
    ChipPut(key_block, static_cast<uint8_t>(ChipRegisters[key_block] & ~Opl2KeyOn));
  }
  ChipSet(static_cast<uint8_t>(Opl2RegFrequencyLow + channel), static_cast<uint8_t>(c.frequency));
  ChipSet(key_block, KeyBlock(c, c.key_on));
  c.load = false;
  c.restart = false;
  c.struck = false;
}

// ---- the tick -----------------------------------------------------------------------
void MusicTick() {
  if (--Countdown == 0) {
    Countdown = Speed;
    PlayRow();
  }
  for (Channel& c : Channels) {
    if (c.slide != 0) SlideFrequency(c);
  }
  UpdateLevels();
  for (uint8_t k = 0; k < FmChannels; ++k) WriteChannel(k);
}

void ResetChip() {
  for (uint16_t reg = Opl2RegTest; reg <= Opl2RegLast; ++reg) ChipPut(static_cast<uint8_t>(reg), 0);
  ChipPut(Opl2RegTest, Opl2TestWaveformSelect);
  ChipPut(Opl2RegCsmNoteSelect, 0);
  ChipPut(Opl2RegRhythm, 0);
}

void SilenceChannels() {
  for (uint8_t k = 0; k < FmChannels; ++k) {
    const uint8_t key_block = static_cast<uint8_t>(Opl2RegKeyBlock + k);
    ChipPut(key_block, static_cast<uint8_t>(ChipRegisters[key_block] & ~Opl2KeyOn));
    const uint8_t operators[2] = {Carrier(k), Modulator(k)};
    for (uint8_t op : operators) {
      ChipPut(static_cast<uint8_t>(Opl2RegSustainRelease + op), 0xFF);  // fastest release
      ChipPut(static_cast<uint8_t>(Opl2RegOperatorLevel + op), Opl2AttenuationMask);  // softest
    }
  }
}

}  // namespace

void InitMusic(const uint8_t* module, uint32_t module_bytes) {
  if (Playing.load(std::memory_order_relaxed)) return;
  BarsOn = true;
  SetLevels(FmLevelNone);
  ChipBase = FindChip();
  HeldModule = module;
  HeldModuleBytes = module != nullptr ? module_bytes : 0;
}

void StartMusic() {
  if (HeldModule == nullptr || Playing.load(std::memory_order_relaxed)) return;
  ResetChip();
  for (uint8_t k = 0; k < FmChannels; ++k) {
    Channel& c = Channels[k];
    c = Channel{};
    PutInstrument(k, k);
    WriteChannel(k);
  }
  Speed = StartSpeed;
  Countdown = 1;
  PatternRow = 0;
  EnterPosition(0);
  SetLevels(FmLevelNone);
  Playing.store(true, std::memory_order_relaxed);
  HookTimerTick(&MusicTick);
}

void StopMusic() {
  if (Playing.load(std::memory_order_relaxed)) {
    UnhookTimerTick();
    Playing.store(false, std::memory_order_relaxed);
    SilenceChannels();
    SetLevels(FmLevelNone);
  }
  HeldModule = nullptr;
  HeldModuleBytes = 0;
}

void DrawLevelBars(int16_t x, int16_t y, uint8_t colour_base, uint8_t mirrored) {
  if (!BarsOn) return;
  uint8_t levels[FmChannels];
  for (uint8_t k = 0; k < FmChannels; ++k) {
    const uint8_t level = Levels[k].load(std::memory_order_relaxed);
    levels[k] = level == FmLevelNone ? 0 : level;
  }
  for (int16_t k = 0; k < static_cast<int16_t>(FmChannels); ++k) {
    const int16_t slot = mirrored != 0 ? static_cast<int16_t>(9 - k) : static_cast<int16_t>(k + 1);
    // The bar's columns that lie on the screen, one run in each row.
    int32_t first = static_cast<int32_t>(x) + BarPitch * slot;
    int32_t end = first + BarWidth;
    if (first < 0) first = 0;
    if (end > ScreenWidth) end = ScreenWidth;
    if (first >= end) continue;
    const uint16_t run = static_cast<uint16_t>(end - first);
    const int16_t lit_rows = static_cast<int16_t>(BarRowsPerLevel * levels[k]);
    int32_t row = static_cast<int32_t>(y) + BarBottomBelowY;
    for (int16_t j = 1; j <= BarWindowRows; ++j) {
      --row;
      if (static_cast<uint32_t>(row) >= ScreenHeight) continue;
      const uint8_t colour = j <= lit_rows ? static_cast<uint8_t>(colour_base + j) : 0;
      ScreenFillPixels(static_cast<uint16_t>(static_cast<uint16_t>(row) * ScreenWidth + first), run, colour);
    }
  }
}

uint16_t FmPlayerChipBase() { return ChipBase; }

uint8_t FmPlayerLevel(uint8_t channel) {
  return channel < FmChannels ? Levels[channel].load(std::memory_order_relaxed)
                               : FmLevelNone;
}

bool FmPlayerPlaying() { return Playing.load(std::memory_order_relaxed); }
