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

#include "platform/interrupts.h"
#include "platform/opl2_registers.h"
#include "platform/ports.h"
#include "platform/vga.h"

namespace {

// ---- chip constants -----------------------------------------------------------------
constexpr uint8_t kTimersMasked = kOpl2TimerMask1 | kOpl2TimerMask2;
// Timer 2 masked, timer 1 running.
constexpr uint8_t kTimer1Start = kOpl2TimerMask2 | kOpl2TimerStart1;
constexpr uint8_t kStatusTimerBits = kOpl2StatusIrq | kOpl2StatusTimer1 | kOpl2StatusTimer2;
constexpr uint8_t kStatusTimer1Expired = kOpl2StatusIrq | kOpl2StatusTimer1;
static_assert(kFmChannels == kOpl2Channels, "a module channel is a chip channel");

// Status reads after a register number and after a value: a real OPL2 needs about
// 3.3 us and 23 us before it takes the next byte, and each port read takes about 1 us.
constexpr uint8_t kAddressDelayReads = 6;
constexpr uint8_t kDataDelayReads = 35;

// Frequency numbers of the twelve semitones of an octave.
constexpr uint16_t kSemitoneFrequency[12] = {363, 385, 408, 432, 458, 485,
                                             514, 544, 577, 611, 647, 686};

// ---- module constants ---------------------------------------------------------------
enum InstrumentField : uint8_t {
  kInsCarrierFlags = 0,
  kInsModulatorFlags = 1,
  kInsCarrierLevel = 2,
  kInsModulatorLevel = 3,
  kInsCarrierAttackDecay = 4,
  kInsModulatorAttackDecay = 5,
  kInsCarrierSustainRelease = 6,
  kInsModulatorSustainRelease = 7,
  kInsFeedback = 8,
  kInsCarrierWaveform = 9,
  kInsModulatorWaveform = 10,
  kInsFineTune = 11,
};
constexpr uint8_t kLastNote = 96;
constexpr uint8_t kOrderJumpFirst = 0x80;
constexpr uint8_t kOrderJumpLast = 0xB0;
constexpr uint8_t kStartSpeed = 2;
constexpr uint8_t kMaxLevel = 15;

// ---- level bars ---------------------------------------------------------------------
constexpr int16_t kBarPitch = 10;
constexpr int16_t kBarWidth = 9;
constexpr int16_t kBarWindowRows = 48;
constexpr int16_t kBarBottomBelowY = 30;  // window row j is screen row y + 30 - j
constexpr int16_t kBarRowsPerLevel = 3;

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

const uint8_t* g_module = nullptr;
uint32_t g_module_bytes = 0;
bool g_bars_on = false;
std::atomic<bool> g_playing{false};  // read by tools from the tick's thread
uint16_t g_chip_base = kFmNoChip;

uint8_t g_speed = kStartSpeed;
uint8_t g_countdown = 1;
uint8_t g_position = 0;
uint8_t g_pattern = 0;
uint8_t g_row = 0;
bool g_pattern_break = false;
Channel g_channels[kFmChannels];
uint8_t g_chip_registers[256];  // what the chip holds, so only changes are written

std::atomic<uint8_t> g_levels[kFmChannels];

// ---- module reads -------------------------------------------------------------------
// Every byte at or beyond the module's end reads as zero.
uint8_t ModuleByte(uint32_t offset) {
  return offset < g_module_bytes ? g_module[offset] : 0;
}

uint8_t InstrumentByte(uint8_t instrument, uint8_t byte) {
  return ModuleByte(static_cast<uint32_t>(instrument) * kFmInstrumentBytes + byte);
}

// ---- chip writes --------------------------------------------------------------------
void ChipDelay(uint16_t base, uint8_t reads) {
  for (uint8_t i = 0; i < reads; ++i) PortIn(base);
}

void ChipOut(uint16_t base, uint8_t reg, uint8_t value) {
  PortOut(base, reg);
  ChipDelay(base, kAddressDelayReads);
  PortOut(static_cast<uint16_t>(base + 1), value);
  ChipDelay(base, kDataDelayReads);
}

// Writes a register of the chip that plays (none: only the copy is kept).
void ChipPut(uint8_t reg, uint8_t value) {
  g_chip_registers[reg] = value;
  if (g_chip_base != kFmNoChip) ChipOut(g_chip_base, reg, value);
}

// Writes a register only when its value changes.
void ChipSet(uint8_t reg, uint8_t value) {
  if (g_chip_registers[reg] != value) ChipPut(reg, value);
}

uint8_t Modulator(uint8_t channel) { return kOpl2ModulatorOffset[channel]; }
uint8_t Carrier(uint8_t channel) {
  return static_cast<uint8_t>(kOpl2ModulatorOffset[channel] + kOpl2CarrierDistance);
}

// ---- the probe ----------------------------------------------------------------------
// One display refresh: wait for a vertical retrace to begin, then to end.
void WaitRefresh() {
  while ((PortIn(kPortInputStatus) & kInputStatusRetrace) == 0) {
  }
  while ((PortIn(kPortInputStatus) & kInputStatusRetrace) != 0) {
  }
}

void ResetTimers(uint16_t base) {
  ChipOut(base, kOpl2RegTimerControl, kTimersMasked);
  ChipOut(base, kOpl2RegTimerControl, kOpl2TimerResetFlags);
}

// The timer test: with both timers reset the status reads 000b in its top bits; after
// timer 1 has run for two refreshes it reads 110b. Four refreshes, answer or not.
bool ChipAnswers(uint16_t base) {
  ResetTimers(base);
  WaitRefresh();
  WaitRefresh();
  const uint8_t idle = PortIn(base) & kStatusTimerBits;
  ChipOut(base, kOpl2RegTimer1, 0xFF);
  ChipOut(base, kOpl2RegTimerControl, kTimer1Start);
  WaitRefresh();
  WaitRefresh();
  const uint8_t expired = PortIn(base) & kStatusTimerBits;
  ResetTimers(base);
  return idle == 0 && expired == kStatusTimer1Expired;
}

uint16_t FindChip() {
  for (uint16_t base : kFmProbeBases) {
    if (ChipAnswers(base)) return base;
  }
  return kFmNoChip;
}

// ---- channels -----------------------------------------------------------------------
// The key-scale-level field of a record, as the chip is given it: 1 and 3 exchanged.
uint8_t ChipKeyScale(uint8_t stored) {
  return static_cast<uint8_t>(((4 - (stored >> 6)) & 3) << 6);
}

void SetLevels(uint8_t level) {
  for (auto& l : g_levels) l.store(level, std::memory_order_relaxed);
}

// Puts an instrument on a channel: current attenuations from the record; the chip gets
// its bytes, keyed off, in this tick's writes.
void PutInstrument(uint8_t channel, uint8_t instrument) {
  Channel& c = g_channels[channel];
  c.instrument = instrument;
  const uint8_t carrier = InstrumentByte(instrument, kInsCarrierLevel);
  const uint8_t modulator = InstrumentByte(instrument, kInsModulatorLevel);
  const bool additive = InstrumentByte(instrument, kInsFeedback) & kOpl2ConnectionAdditive;
  c.carrier_level = static_cast<uint8_t>(ChipKeyScale(carrier) | (carrier & kOpl2AttenuationMask));
  c.modulator_level = static_cast<uint8_t>(
      (additive ? ChipKeyScale(modulator) : (modulator & 0xC0)) | (modulator & kOpl2AttenuationMask));
  c.key_on = false;
  c.restart = false;
  c.load = true;
}

void StrikeNote(uint8_t channel, uint8_t note) {
  Channel& c = g_channels[channel];
  const uint8_t octave = static_cast<uint8_t>((note - 1) / 12);
  const uint16_t table = kSemitoneFrequency[(note - 1) % 12];
  const uint8_t fine = InstrumentByte(c.instrument, kInsFineTune) >> 4;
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

uint8_t Attenuation(uint8_t chip_level) { return chip_level & kOpl2AttenuationMask; }

void ApplyEffect(uint8_t channel, uint8_t effect) {
  Channel& c = g_channels[channel];
  const uint8_t x = effect & 0x0F;
  const uint8_t attenuation = static_cast<uint8_t>(4 * x);
  switch (effect >> 4) {
    case 0x0:
      if (effect == 0x01) g_pattern_break = true;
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
      if (InstrumentByte(c.instrument, kInsFeedback) & kOpl2ConnectionAdditive) {
        c.modulator_level = static_cast<uint8_t>((c.modulator_level & 0xC0) | attenuation);
      }
      break;
    case 0xF:
      g_speed = static_cast<uint8_t>(x + 1);
      g_countdown = g_speed;
      break;
    default:
      break;
  }
}

void ApplyCell(uint8_t channel, uint8_t note, uint8_t effect) {
  if (note == kFmNoteInstrument) {
    const uint8_t instrument = effect & 0x7F;
    if (g_channels[channel].instrument != instrument) PutInstrument(channel, instrument);
    return;
  }
  if (note >= 1 && note <= kLastNote) {
    StrikeNote(channel, note);
  } else if (note == kFmNoteKeyOff) {
    g_channels[channel].key_on = false;
  }
  ApplyEffect(channel, effect);
}

// ---- the order list -----------------------------------------------------------------
// Settles play on a position: a jump entry is followed at once. Play that runs past the
// last position goes on at position 0, and a chain of jumps that never reaches a pattern
// is cut after one pass over the list and plays pattern 0.
void EnterPosition(uint8_t position) {
  for (uint8_t hop = 0; hop <= kFmOrderEntries; ++hop) {
    if (position >= kFmOrderEntries) position = 0;
    const uint8_t entry = ModuleByte(kFmOrderOffset + position);
    if (entry < kOrderJumpFirst) {
      g_position = position;
      g_pattern = entry;
      return;
    }
    position = entry <= kOrderJumpLast ? static_cast<uint8_t>(entry - kOrderJumpFirst) : 0;
  }
  g_position = position;
  g_pattern = 0;
}

void PlayRow() {
  const uint32_t row = kFmPatternOffset + static_cast<uint32_t>(g_pattern) * kFmPatternBytes +
                       static_cast<uint32_t>(g_row) * kFmRowBytes;
  g_pattern_break = false;
  for (uint8_t k = 0; k < kFmChannels; ++k) {
    const uint32_t cell = row + static_cast<uint32_t>(k) * kFmCellBytes;
    ApplyCell(k, ModuleByte(cell), ModuleByte(cell + 1));
  }
  ++g_row;
  if (g_row >= kFmPatternRows || g_pattern_break) {
    g_row = 0;
    EnterPosition(static_cast<uint8_t>(g_position + 1));
  }
}

// ---- levels -------------------------------------------------------------------------
void UpdateLevels() {
  for (int k = kFmChannels - 1; k >= 0; --k) {
    const Channel& c = g_channels[k];
    uint8_t level = g_levels[k].load(std::memory_order_relaxed);
    if (c.struck) {
      const int loudness =
          (128 - Attenuation(c.carrier_level) - Attenuation(c.modulator_level)) / 8;
      level = static_cast<uint8_t>(loudness < kMaxLevel ? loudness : kMaxLevel);
    } else if (level != kFmLevelNone) {
      level = level == 0 ? kFmLevelNone : static_cast<uint8_t>(level - 1);
    }
    g_levels[k].store(level, std::memory_order_relaxed);
  }
}

// ---- chip writes of a tick ----------------------------------------------------------
uint8_t KeyBlock(const Channel& c, bool key_on) {
  return static_cast<uint8_t>((key_on ? kOpl2KeyOn : 0) | (c.block << 2) | (c.frequency >> 8));
}

void LoadInstrument(uint8_t channel) {
  const Channel& c = g_channels[channel];
  const uint8_t i = c.instrument;
  const uint8_t car = Carrier(channel);
  const uint8_t mod = Modulator(channel);
  ChipPut(static_cast<uint8_t>(kOpl2RegKeyBlock + channel), KeyBlock(c, false));
  ChipPut(static_cast<uint8_t>(kOpl2RegOperatorFlags + car), InstrumentByte(i, kInsCarrierFlags));
  ChipPut(static_cast<uint8_t>(kOpl2RegOperatorFlags + mod), InstrumentByte(i, kInsModulatorFlags));
  ChipPut(static_cast<uint8_t>(kOpl2RegOperatorLevel + car), c.carrier_level);
  ChipPut(static_cast<uint8_t>(kOpl2RegOperatorLevel + mod), c.modulator_level);
  ChipPut(static_cast<uint8_t>(kOpl2RegAttackDecay + car),
          InstrumentByte(i, kInsCarrierAttackDecay));
  ChipPut(static_cast<uint8_t>(kOpl2RegAttackDecay + mod),
          InstrumentByte(i, kInsModulatorAttackDecay));
  ChipPut(static_cast<uint8_t>(kOpl2RegSustainRelease + car),
          InstrumentByte(i, kInsCarrierSustainRelease));
  ChipPut(static_cast<uint8_t>(kOpl2RegSustainRelease + mod),
          InstrumentByte(i, kInsModulatorSustainRelease));
  ChipPut(static_cast<uint8_t>(kOpl2RegFeedback + channel), InstrumentByte(i, kInsFeedback));
  ChipPut(static_cast<uint8_t>(kOpl2RegWaveform + car), InstrumentByte(i, kInsCarrierWaveform));
  ChipPut(static_cast<uint8_t>(kOpl2RegWaveform + mod), InstrumentByte(i, kInsModulatorWaveform));
}

void WriteChannel(uint8_t channel) {
  Channel& c = g_channels[channel];
  const uint8_t key_block = static_cast<uint8_t>(kOpl2RegKeyBlock + channel);
  if (c.load) LoadInstrument(channel);
  ChipSet(static_cast<uint8_t>(kOpl2RegOperatorLevel + Carrier(channel)), c.carrier_level);
  ChipSet(static_cast<uint8_t>(kOpl2RegOperatorLevel + Modulator(channel)), c.modulator_level);
  // A new note cuts the old one: the chip must see the key released before it goes on.
  if (c.restart && (g_chip_registers[key_block] & kOpl2KeyOn)) {
    ChipPut(key_block, static_cast<uint8_t>(g_chip_registers[key_block] & ~kOpl2KeyOn));
  }
  ChipSet(static_cast<uint8_t>(kOpl2RegFrequencyLow + channel), static_cast<uint8_t>(c.frequency));
  ChipSet(key_block, KeyBlock(c, c.key_on));
  c.load = false;
  c.restart = false;
  c.struck = false;
}

// ---- the tick -----------------------------------------------------------------------
void MusicTick() {
  if (--g_countdown == 0) {
    g_countdown = g_speed;
    PlayRow();
  }
  for (Channel& c : g_channels) {
    if (c.slide != 0) SlideFrequency(c);
  }
  UpdateLevels();
  for (uint8_t k = 0; k < kFmChannels; ++k) WriteChannel(k);
}

void ResetChip() {
  for (uint16_t reg = kOpl2RegTest; reg <= kOpl2RegLast; ++reg) ChipPut(static_cast<uint8_t>(reg), 0);
  ChipPut(kOpl2RegTest, kOpl2TestWaveformSelect);
  ChipPut(kOpl2RegCsmNoteSelect, 0);
  ChipPut(kOpl2RegRhythm, 0);
}

void SilenceChannels() {
  for (uint8_t k = 0; k < kFmChannels; ++k) {
    const uint8_t key_block = static_cast<uint8_t>(kOpl2RegKeyBlock + k);
    ChipPut(key_block, static_cast<uint8_t>(g_chip_registers[key_block] & ~kOpl2KeyOn));
    const uint8_t operators[2] = {Carrier(k), Modulator(k)};
    for (uint8_t op : operators) {
      ChipPut(static_cast<uint8_t>(kOpl2RegSustainRelease + op), 0xFF);  // fastest release
      ChipPut(static_cast<uint8_t>(kOpl2RegOperatorLevel + op), kOpl2AttenuationMask);  // softest
    }
  }
}

}  // namespace

void InitMusic(const uint8_t* module, uint32_t moduleBytes) {
  if (g_playing.load(std::memory_order_relaxed)) return;
  g_bars_on = true;
  SetLevels(kFmLevelNone);
  g_chip_base = FindChip();
  g_module = module;
  g_module_bytes = module != nullptr ? moduleBytes : 0;
}

void StartMusic() {
  if (g_module == nullptr || g_playing.load(std::memory_order_relaxed)) return;
  ResetChip();
  for (uint8_t k = 0; k < kFmChannels; ++k) {
    Channel& c = g_channels[k];
    c = Channel{};
    PutInstrument(k, k);
    WriteChannel(k);
  }
  g_speed = kStartSpeed;
  g_countdown = 1;
  g_row = 0;
  EnterPosition(0);
  SetLevels(kFmLevelNone);
  g_playing.store(true, std::memory_order_relaxed);
  HookTimerTick(&MusicTick);
}

void StopMusic() {
  if (g_playing.load(std::memory_order_relaxed)) {
    UnhookTimerTick();
    g_playing.store(false, std::memory_order_relaxed);
    SilenceChannels();
    SetLevels(kFmLevelNone);
  }
  g_module = nullptr;
  g_module_bytes = 0;
}

void DrawLevelBars(int16_t x, int16_t y, uint8_t colourBase, uint8_t mirrored) {
  if (!g_bars_on) return;
  uint8_t levels[kFmChannels];
  for (uint8_t k = 0; k < kFmChannels; ++k) {
    const uint8_t level = g_levels[k].load(std::memory_order_relaxed);
    levels[k] = level == kFmLevelNone ? 0 : level;
  }
  for (int16_t k = 0; k < static_cast<int16_t>(kFmChannels); ++k) {
    const int16_t slot = mirrored != 0 ? static_cast<int16_t>(9 - k) : static_cast<int16_t>(k + 1);
    const int32_t left = static_cast<int32_t>(x) + kBarPitch * slot;
    const int16_t lit_rows = static_cast<int16_t>(kBarRowsPerLevel * levels[k]);
    for (int16_t j = 1; j <= kBarWindowRows; ++j) {
      const int32_t row = static_cast<int32_t>(y) + kBarBottomBelowY - j;
      if (row < 0 || row >= kScreenHeight) continue;
      const uint8_t colour = j <= lit_rows ? static_cast<uint8_t>(colourBase + j) : 0;
      for (int16_t i = 0; i < kBarWidth; ++i) {
        const int32_t column = left + i;
        if (column < 0 || column >= kScreenWidth) continue;
        ScreenPutPixel(static_cast<uint16_t>(row * kScreenWidth + column), colour);
      }
    }
  }
}

uint16_t FmPlayerChipBase() { return g_chip_base; }

uint8_t FmPlayerLevel(uint8_t channel) {
  return channel < kFmChannels ? g_levels[channel].load(std::memory_order_relaxed)
                               : kFmLevelNone;
}

bool FmPlayerPlaying() { return g_playing.load(std::memory_order_relaxed); }
