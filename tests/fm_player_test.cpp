// FmPlayer on a virtual PC with a recording chip: what the chip holds and what the
// levels are after each tick, the bars on the screen, the probe, start and stop.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/fm_player.h"
#include "platform/opl2_registers.h"
#include "platform/ports.h"
#include "support/recording_chip.h"

namespace {

using testing_support::PlayerRig;

constexpr uint8_t kNone = FmLevelNone;
uint8_t Mod(int k) { return Opl2ModulatorOffset[k]; }
uint8_t Car(int k) { return static_cast<uint8_t>(Opl2ModulatorOffset[k] + Opl2CarrierDistance); }

struct Ins {
  uint8_t car_att = 0, mod_att = 0;
  uint8_t car_ksl = 0, mod_ksl = 0;  // as stored in the record
  bool additive = false;
  uint8_t fine = 0;
};

// A module built in memory: instrument i has bytes that tell it apart from the others.
struct Module {
  explicit Module(int patterns = 4) : bytes(FmPatternOffset + patterns * FmPatternBytes, 0) {
    for (int i = 0; i < 12; ++i) Instrument(i, Ins{});
    Order({0, FmOrderEnd});
  }
  Module& Instrument(int i, const Ins& ins) {
    uint8_t* r = &bytes[i * FmInstrumentBytes];
    const uint8_t t = static_cast<uint8_t>(i & 0x0F);
    r[0] = static_cast<uint8_t>(0x20 | t);
    r[1] = static_cast<uint8_t>(0x10 | t);
    r[2] = static_cast<uint8_t>(ins.car_ksl << 6 | ins.car_att);
    r[3] = static_cast<uint8_t>(ins.mod_ksl << 6 | ins.mod_att);
    r[4] = static_cast<uint8_t>(0xF0 | t);
    r[5] = static_cast<uint8_t>(0xE0 | t);
    r[6] = static_cast<uint8_t>(0x10 | t);
    r[7] = static_cast<uint8_t>(0x20 | t);
    r[8] = static_cast<uint8_t>((i % 8) << 1 | (ins.additive ? 1 : 0));
    r[9] = static_cast<uint8_t>(i & 3);
    r[10] = static_cast<uint8_t>((i + 1) & 3);
    r[11] = static_cast<uint8_t>(ins.fine << 4 | 0x0F);  // the low nibble is not used
    return *this;
  }
  Module& Order(std::vector<uint8_t> entries) {
    for (size_t p = 0; p < FmOrderEntries; ++p) {
      bytes[FmOrderOffset + p] = p < entries.size() ? entries[p] : 0;
    }
    return *this;
  }
  Module& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    const size_t at = FmPatternOffset + pattern * FmPatternBytes + row * FmRowBytes +
                      channel * FmCellBytes;
    bytes[at] = note;
    bytes[at + 1] = effect;
    return *this;
  }
  const uint8_t* data() const { return bytes.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  std::vector<uint8_t> bytes;
};

uint16_t Frequency(const std::array<uint8_t, 256>& r, int k) {
  return static_cast<uint16_t>((r[0xB0 + k] & 3) << 8 | r[0xA0 + k]);
}
int Block(const std::array<uint8_t, 256>& r, int k) { return (r[0xB0 + k] >> 2) & 7; }
bool KeyOn(const std::array<uint8_t, 256>& r, int k) { return r[0xB0 + k] & 0x20; }

// The ticks (from 1) at which a channel's level did not simply fall: a note was struck.
// (Every note in these modules shows a higher level than the fall would give.)
std::vector<int> StruckTicks(const PlayerRig& rig, int k) {
  std::vector<int> ticks;
  uint8_t before = kNone;
  for (size_t t = 0; t < rig.ticks().size(); ++t) {
    const uint8_t now = rig.ticks()[t].levels[k];
    const uint8_t fallen = before == kNone || before == 0 ? kNone : before - 1;
    if (now != fallen) ticks.push_back(static_cast<int>(t + 1));
    before = now;
  }
  return ticks;
}

// ---- fresh process: nothing has been set up ---------------------------------------------

// The player's state lives for the whole process, so these run in a process of their own.
TEST(FmPlayerUnready, DrawsNothingAndDoesNotStartBeforeInitMusic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PlayerRig rig;
        uint8_t* screen = rig.pc().vga().frame_buffer();
        for (int i = 0; i < 64000; ++i) screen[i] = 0x77;
        DrawLevelBars(1, 170, 200, 0);
        DrawLevelBars(200, 170, 200, 1);
        bool untouched = true;
        for (int i = 0; i < 64000; ++i) untouched &= screen[i] == 0x77;
        StartMusic();
        const bool silent = !rig.pc().sound().timer_tick_hooked() && rig.chip()->writes() == 0;
        std::exit(untouched && silent ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- start-up -------------------------------------------------------------------------

// StartMusic resets the chip (waveform selection on, rhythm off) and puts instrument k
// on channel k, keyed off. Key-scale levels 1 and 3 are exchanged for the carrier always
// and for the modulator only on an additive instrument.
TEST(FmPlayer, StartPutsInstrumentKOnChannelK) {
  Module m;
  for (int k = 0; k < 9; ++k) {
    m.Instrument(k, {static_cast<uint8_t>(k + 1), static_cast<uint8_t>(2 * k + 1),
                     static_cast<uint8_t>(k % 4), static_cast<uint8_t>((k + 1) % 4), k % 2 == 1});
  }
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  const auto& r = rig.chip()->registers();
  EXPECT_EQ(r[0x01], 0x20);
  EXPECT_EQ(r[0xBD], 0x00);
  EXPECT_EQ(r[0x08], 0x00);
  const uint8_t exchanged[4] = {0, 3, 2, 1};
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* ins = &m.bytes[k * FmInstrumentBytes];
    EXPECT_EQ(r[0x20 + Car(k)], ins[0]);
    EXPECT_EQ(r[0x20 + Mod(k)], ins[1]);
    EXPECT_EQ(r[0x40 + Car(k)], exchanged[k % 4] << 6 | (k + 1));
    const int mod_ksl = (k + 1) % 4;
    EXPECT_EQ(r[0x40 + Mod(k)], (k % 2 == 1 ? exchanged[mod_ksl] : mod_ksl) << 6 | (2 * k + 1));
    EXPECT_EQ(r[0x60 + Car(k)], ins[4]);
    EXPECT_EQ(r[0x60 + Mod(k)], ins[5]);
    EXPECT_EQ(r[0x80 + Car(k)], ins[6]);
    EXPECT_EQ(r[0x80 + Mod(k)], ins[7]);
    EXPECT_EQ(r[0xC0 + k], ins[8]);
    EXPECT_EQ(r[0xE0 + Car(k)], ins[9]);
    EXPECT_EQ(r[0xE0 + Mod(k)], ins[10]);
    EXPECT_FALSE(KeyOn(r, k));
    EXPECT_EQ(FmPlayerLevel(static_cast<uint8_t>(k)), kNone);
  }
}

// ---- notes --------------------------------------------------------------------------

TEST(FmPlayer, NotesPickOctaveSemitoneAndFineTune) {
  struct Case {
    uint8_t note, fine;
    uint16_t frequency;
    int block;
  };
  const Case cases[] = {
      {1, 0, 363, 0},  {12, 0, 686, 0},  {13, 0, 363, 1},        {50, 0, 385, 4},
      {96, 0, 686, 7}, {8, 15, 559, 0},  {6, 9, 485 + 9, 0},     {46, 3, 611 + 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << int(c.note) << " fine " << int(c.fine));
    Module m;
    m.Instrument(4, {.fine = c.fine}).Cell(0, 0, 4, c.note);
    PlayerRig rig;
    rig.Play(m.data(), m.size());
    rig.RunTicks(1);
    const auto& r = rig.ticks()[0].registers;
    EXPECT_EQ(Frequency(r, 4), c.frequency);
    EXPECT_EQ(Block(r, 4), c.block);
    EXPECT_TRUE(KeyOn(r, 4));
  }
}

// A new note cuts the one before (the chip sees the key go on again); a key off releases
// the note but leaves its frequency, and the level goes on falling as before.
TEST(FmPlayer, NoteCutsTheLastAndKeyOffReleases) {
  Module m;
  m.Cell(0, 0, 2, 37).Cell(0, 1, 2, 37).Cell(0, 2, 2, FmNoteKeyOff);
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(7);
  EXPECT_EQ(rig.chip()->key_ons(2), 2u);
  const auto& held = rig.ticks()[3].registers;
  const auto& released = rig.ticks()[4].registers;
  EXPECT_TRUE(KeyOn(held, 2));
  EXPECT_FALSE(KeyOn(released, 2));
  EXPECT_EQ(Frequency(released, 2), 363);
  EXPECT_EQ(Block(released, 2), 3);
  std::vector<uint8_t> levels;
  for (const auto& t : rig.ticks()) levels.push_back(t.levels[2]);
  EXPECT_EQ(levels, (std::vector<uint8_t>{15, 14, 15, 14, 13, 12, 11}));
}

// An instrument change loads the new record keyed off and resets the attenuations; the
// same instrument again changes nothing.
TEST(FmPlayer, InstrumentChangeAndTheSameInstrument) {
  Module m;
  m.Instrument(5, {.car_att = 30, .mod_att = 2, .fine = 4});
  m.Cell(0, 0, 2, 37, 0xA3).Cell(0, 1, 2, FmNoteInstrument, 5).Cell(0, 2, 2, 37);
  m.Cell(0, 0, 3, 37, 0xA5).Cell(0, 1, 3, FmNoteInstrument, 3);
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(5);
  const uint8_t* ins5 = &m.bytes[5 * FmInstrumentBytes];
  const auto& changed = rig.ticks()[2].registers;  // tick 3 plays row 1
  EXPECT_FALSE(KeyOn(changed, 2));
  EXPECT_EQ(changed[0x20 + Car(2)], ins5[0]);
  EXPECT_EQ(changed[0x60 + Mod(2)], ins5[5]);
  EXPECT_EQ(changed[0xC0 + 2], ins5[8]);
  EXPECT_EQ(changed[0xE0 + Mod(2)], ins5[10]);
  EXPECT_EQ(changed[0x40 + Car(2)], 30);  // the A3 of row 0 is undone
  EXPECT_EQ(rig.ticks()[2].levels[2], 12);  // 14 at the A3 note, falling; not raised
  // The next note plays with the new instrument's fine tune and attenuations.
  EXPECT_EQ(Frequency(rig.ticks()[4].registers, 2), 363 + 4);
  EXPECT_EQ(rig.ticks()[4].levels[2], (128 - 30 - 2) / 8);

  EXPECT_TRUE(KeyOn(changed, 3));
  EXPECT_EQ(changed[0x40 + Car(3)], 20);  // A5 still stands
  EXPECT_EQ(rig.chip()->key_ons(3), 1u);
}

// Slides move the low eight bits of the frequency number every tick, wrapping without a
// carry into bits 8-9 or the block, until the next note.
TEST(FmPlayer, SlidesWrapWithoutCarryAndEndAtTheNextNote) {
  Module m;
  m.Cell(0, 0, 0, 6, 0x1F).Cell(0, 2, 0, 6);  // 485 = 1E5h, up by 16
  m.Cell(0, 0, 1, 7, 0x23);                    // 514 = 202h, down by 4
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(7);
  const uint16_t up[7] = {0x1F5, 0x105, 0x115, 0x125, 0x1E5, 0x1E5, 0x1E5};
  for (int t = 0; t < 7; ++t) {
    const auto& r = rig.ticks()[t].registers;
    EXPECT_EQ(Frequency(r, 0), up[t]) << "tick " << t + 1;
    EXPECT_EQ(Block(r, 0), 0);
    EXPECT_EQ(Frequency(r, 1), 0x200 | ((0x02 - 4 * (t + 1)) & 0xFF)) << "tick " << t + 1;
  }
}

// Ax, Bx and Cx set the current attenuations (4x); Ax and Bx clear the key-scale level,
// Cx keeps it and moves the modulator too only on an additive instrument. The level of
// a note struck in the same row follows the new values.
TEST(FmPlayer, AttenuationEffects) {
  struct Case {
    bool additive;
    uint8_t effect;
    uint8_t carrier, modulator;  // chip registers 40h + operator
    uint8_t level;
  };
  // The instrument: carrier 10 with stored key-scale level 1, modulator 20 with 2.
  const Case cases[] = {
      {false, 0xA5, 0x14, 0x94, 11}, {false, 0xB3, 0xCA, 0x0C, 13},
      {false, 0xC6, 0xD8, 0x94, 10}, {true, 0xC6, 0xD8, 0x98, 10},
      {true, 0xA2, 0x08, 0x94, 12},  {false, 0xCF, 0xFC, 0x94, 6},
      {false, 0xD0, 0xCA, 0x94, 12}, {false, 0xA0, 0x00, 0x94, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.effect) << " additive " << c.additive);
    Module m;
    m.Instrument(6, {.car_att = 10, .mod_att = 20, .car_ksl = 1, .mod_ksl = 2,
                     .additive = c.additive});
    m.Cell(0, 0, 6, 20, c.effect);
    PlayerRig rig;
    rig.Play(m.data(), m.size());
    rig.RunTicks(1);
    EXPECT_EQ(rig.ticks()[0].registers[0x40 + Car(6)], c.carrier);
    EXPECT_EQ(rig.ticks()[0].registers[0x40 + Mod(6)], c.modulator);
    EXPECT_EQ(rig.ticks()[0].levels[6], c.level);
  }
}

// ---- levels -------------------------------------------------------------------------

// A struck note shows min(15, (128 - carrier - modulator) div 8) for one tick, then falls
// by one a tick to 0 and becomes none. Effects and key offs alone never raise it.
TEST(FmPlayer, LevelRuleAndFall) {
  struct Case {
    uint8_t car, mod, level;
  };
  const Case cases[] = {{0, 0, 15}, {8, 0, 15}, {9, 0, 14}, {63, 57, 1}, {63, 58, 0}, {63, 63, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.car) << " + " << int(c.mod));
    Module m;
    m.Instrument(8, {.car_att = c.car, .mod_att = c.mod});
    m.Cell(0, 0, 8, 30).Cell(0, 1, 8, 0, 0xA0).Cell(0, 2, 8, FmNoteKeyOff, 0xB0);
    PlayerRig rig;
    rig.Play(m.data(), m.size());
    rig.RunTicks(c.level + 3);
    for (int t = 0; t < c.level + 3; ++t) {
      const int expected = t <= c.level ? c.level - t : kNone;
      EXPECT_EQ(rig.ticks()[t].levels[8], expected) << "tick " << t + 1;
    }
  }
}

// The piece's first notes: 36, 33, 30, 27 and again 36 rows.
TEST(FmPlayer, BarsFallThreeRowsATick) {
  Module m;
  m.Instrument(0, {.car_att = 8, .mod_att = 24}).Cell(0, 0, 0, 34).Cell(0, 2, 0, 34);
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  std::vector<int> heights;
  for (int t = 0; t < 5; ++t) {
    rig.RunTicks(1);
    DrawLevelBars(1, 170, 200, 0);
    int lit = 0;
    for (int row = 199; row >= 152 && rig.pc().vga().frame_buffer()[row * 320 + 11] != 0; --row) ++lit;
    heights.push_back(lit);
  }
  EXPECT_EQ(heights, (std::vector<int>{36, 33, 30, 27, 36}));
}

// ---- timing and the order list --------------------------------------------------------

// Fx gives x + 1 ticks to its own row and the rows after it.
TEST(FmPlayer, SpeedChangesTheCurrentRow) {
  struct Case {
    int row;
    uint8_t effect;
    std::vector<int> struck;  // ticks at which rows 0, 1, 2, 3 play
  };
  const Case cases[] = {{0, 0x00, {1, 3, 5, 7}},
                        {0, 0xF3, {1, 5, 9, 13}},
                        {0, 0xF0, {1, 2, 3, 4}},
                        {1, 0xF4, {1, 3, 8, 13}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " " << std::hex << int(c.effect));
    Module m;
    for (int row = 0; row < 4; ++row) m.Cell(0, row, 1, 40);
    m.Cell(0, c.row, 5, 0, c.effect);
    PlayerRig rig;
    rig.Play(m.data(), m.size());
    rig.RunTicks(c.struck.back());
    EXPECT_EQ(StruckTicks(rig, 1), c.struck);
  }
}

// A break plays the rest of its row (channels above it too), then row 0 of the next
// position; the rows after the break are not played.
TEST(FmPlayer, PatternBreakFinishesItsRow) {
  Module m;
  m.Order({0, 1, FmOrderEnd});
  m.Cell(0, 5, 3, 0, 0x01).Cell(0, 5, 6, 30).Cell(0, 6, 0, 30);
  m.Cell(1, 0, 1, 30);
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(14);
  EXPECT_EQ(StruckTicks(rig, 6), (std::vector<int>{11}));
  EXPECT_EQ(StruckTicks(rig, 1), (std::vector<int>{13}));
  EXPECT_TRUE(StruckTicks(rig, 0).empty());
}

// Each pattern p is one row long (a break) with note p + 1 on channel 0, so the
// frequency at each row names the pattern that played.
TEST(FmPlayer, OrderListJumpsAndEnd) {
  struct Case {
    std::vector<uint8_t> order;
    std::vector<int> patterns;
  };
  const Case cases[] = {
      {{0, 1, 2, 0xFF}, {0, 1, 2, 0, 1, 2, 0}},
      {{0, 1, 2, 0x81}, {0, 1, 2, 1, 2, 1, 2}},
      {{0, 1, 2, 3, 0x82}, {0, 1, 2, 3, 2, 3, 2}},
      {{3, 2, 0xB1}, {3, 2, 3, 2, 3, 2, 3}},
      {{1, 0xFE}, {1, 1, 1, 1, 1, 1, 1}},
      {{2, 0x80}, {2, 2, 2, 2, 2, 2, 2}},
  };
  const uint16_t frequency[4] = {363, 385, 408, 432};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.order));
    Module m;
    m.Order(c.order);
    for (int p = 0; p < 4; ++p) m.Cell(p, 0, 0, static_cast<uint8_t>(p + 1), 0x01);
    PlayerRig rig;
    rig.Play(m.data(), m.size());
    rig.RunTicks(2 * static_cast<int>(c.patterns.size()));
    std::vector<int> played;
    for (size_t i = 0; i < c.patterns.size(); ++i) {
      const uint16_t f = Frequency(rig.ticks()[2 * i].registers, 0);
      int p = 0;
      while (p < 4 && frequency[p] != f) ++p;
      played.push_back(p);
    }
    EXPECT_EQ(played, c.patterns);
  }
}

// Bytes at or beyond the module's end read as zero, whatever lies there: a row cut in
// two plays only its first half, and a pattern beyond the end plays empty rows.
TEST(FmPlayer, ReadsBeyondTheEndAreZero) {
  Module m(8);
  m.Order({0, 6, FmOrderEnd});
  for (int p = 0; p < 8; ++p) {
    for (int k = 0; k < 9; ++k) m.Cell(p, 0, k, 30);
  }
  const uint32_t size = FmPatternOffset + 6 * FmCellBytes;  // row 0 of pattern 0 up to channel 5
  PlayerRig rig;
  rig.Play(m.data(), size);
  rig.RunTicks(257);  // pattern 0, pattern 6 (beyond the end), pattern 0 again
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    if (k < 6) {
      EXPECT_EQ(StruckTicks(rig, k), (std::vector<int>{1, 257}));
    } else {
      EXPECT_TRUE(StruckTicks(rig, k).empty());
    }
  }
}

// ---- the bars -------------------------------------------------------------------------

// The whole screen after drawing blocks: bar areas as the levels say, everything else
// (the one-pixel gaps too) as it was; the parts of bars off the screen are left out.
TEST(FmPlayer, BarsPaintTheirAreasOnly) {
  // Levels 15, none, 12, 1, 7, 0, 9, 3, 5 for channels 0-8 after the first tick.
  const int levels[9] = {15, -1, 12, 1, 7, 0, 9, 3, 5};
  Module m;
  for (int k = 0; k < 9; ++k) {
    if (levels[k] < 0) continue;
    const int sum = levels[k] == 0 ? 126 : 128 - 8 * levels[k];
    m.Instrument(k, {static_cast<uint8_t>(sum / 2), static_cast<uint8_t>(sum - sum / 2)});
    m.Cell(0, 0, k, 30);
  }
  struct Draw {
    int16_t x, y;
    uint8_t base, mirrored;
  };
  const Draw draws[] = {{1, 170, 200, 0},  {200, 170, 200, 1}, {25, 60, 240, 5}, {-10, 18, 0, 0},
                        {-15, 5, 200, 0},   {237, 190, 200, 1}, {-100, 100, 0, 0}, {311, 100, 0, 1}};
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(1);
  for (const Draw& d : draws) {
    SCOPED_TRACE(testing::Message() << d.x << "," << d.y << " mirrored " << int(d.mirrored));
    uint8_t* screen = rig.pc().vga().frame_buffer();
    for (int i = 0; i < 64000; ++i) screen[i] = 0x77;
    DrawLevelBars(d.x, d.y, d.base, d.mirrored);
    std::vector<uint8_t> expected(64000, 0x77);
    for (int slot = 1; slot <= 9; ++slot) {
      const int k = d.mirrored ? 9 - slot : slot - 1;
      const int level = levels[k] < 0 ? 0 : levels[k];
      for (int j = 1; j <= 48; ++j) {
        for (int i = 0; i < 9; ++i) {
          const int row = d.y + 30 - j;
          const int column = d.x + 10 * slot + i;
          if (row < 0 || row >= 200 || column < 0 || column >= 320) continue;
          expected[row * 320 + column] = j <= 3 * level ? static_cast<uint8_t>(d.base + j) : 0;
        }
      }
    }
    int wrong = 0;
    for (int i = 0; i < 64000; ++i) wrong += screen[i] != expected[i];
    EXPECT_EQ(wrong, 0);
  }
  // Channel 4 stands in the middle slot of both blocks; channel 0 is outermost.
  DrawLevelBars(1, 170, 200, 0);
  DrawLevelBars(200, 170, 200, 1);
  const uint8_t* screen = rig.pc().vga().frame_buffer();
  EXPECT_EQ(screen[(199 - 20) * 320 + 51], 221);   // channel 4, level 7: 21 rows
  EXPECT_EQ(screen[(199 - 21) * 320 + 51], 0);
  EXPECT_EQ(screen[(199 - 20) * 320 + 250], 221);
  EXPECT_EQ(screen[(199 - 44) * 320 + 11], 245);   // channel 0, level 15: 45 rows
  EXPECT_EQ(screen[(199 - 45) * 320 + 11], 0);
  EXPECT_EQ(screen[(199 - 44) * 320 + 298], 245);
}

TEST(FmPlayer, BarsAreEmptyUntilTheFirstTick) {
  Module m;
  m.Cell(0, 0, 0, 30);
  PlayerRig rig;
  rig.pc().vga().frame_buffer()[199 * 320 + 11] = 0x77;
  InitMusic(m.data(), m.size());
  DrawLevelBars(1, 170, 200, 0);  // ready: empty bars
  EXPECT_EQ(rig.pc().vga().frame_buffer()[199 * 320 + 11], 0);
  StartMusic();
  rig.pc().vga().frame_buffer()[199 * 320 + 11] = 0x77;
  DrawLevelBars(1, 170, 200, 0);
  EXPECT_EQ(rig.pc().vga().frame_buffer()[199 * 320 + 11], 0);
  rig.RunTicks(1);
  DrawLevelBars(1, 170, 200, 0);
  EXPECT_EQ(rig.pc().vga().frame_buffer()[199 * 320 + 11], 201);
}

// ---- the probe ----------------------------------------------------------------------

// A chip whose timer never runs out: it does not answer the timer test.
class DeafChip : public SoundChip {
 public:
  void WriteAddress(uint8_t) override {}
  void WriteData(uint8_t) override {}
  uint8_t ReadStatus() override { return 0x06; }
  int16_t NextSample() override { return 0; }
};

// The chip at 388h answers after four refreshes; with none, all nine bases are tried,
// four refreshes each (about half a second), and the music plays on in silence with
// moving levels.
TEST(FmPlayer, ProbeFindsTheChipOrPlaysSilently) {
  struct Case {
    const char* name;
    bool recording;
    bool deaf;
    uint16_t base;
    long refreshes;
  };
  const Case cases[] = {{"recording chip", true, false, 0x388, 4},
                        {"no chip", false, false, FmNoChip, 36},
                        {"chip without timers", false, true, FmNoChip, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Module m;
    m.Cell(0, 0, 7, 30);
    PlayerRig rig(c.recording, c.deaf ? std::make_unique<DeafChip>() : nullptr);
    const int64_t start = rig.pc().clock().Now();
    InitMusic(m.data(), m.size());
    const int64_t took = rig.pc().clock().Now() - start;
    EXPECT_EQ(FmPlayerChipBase(), c.base);
    EXPECT_EQ(rig.refreshes(), c.refreshes);
    EXPECT_GE(took, (c.refreshes - 1) * hosted::kDotsPerRefresh);
    EXPECT_LE(took, c.refreshes * hosted::kDotsPerRefresh);
    if (c.recording) {
      EXPECT_EQ(PortIn(0x388) & 0xE0, 0);  // the probe leaves the timers reset
    }
    StartMusic();
    rig.RunTicks(2);
    EXPECT_EQ(rig.ticks().back().levels[7], 14);
    if (c.recording) {
      EXPECT_TRUE(KeyOn(rig.chip()->registers(), 7));
    }
  }
}

// ---- start twice, stop ----------------------------------------------------------------

TEST(FmPlayer, StartWhilePlayingDoesNothing) {
  Module m;
  for (int row = 0; row < 64; row += 3) m.Cell(0, row, row % 9, static_cast<uint8_t>(20 + row), 0xA0 | (row & 15));
  std::vector<PlayerRig::Tick> straight;
  {
    PlayerRig rig;
    rig.Play(m.data(), m.size());
    rig.RunTicks(40);
    straight = rig.ticks();
  }
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(20);
  const uint64_t writes = rig.chip()->writes();
  StartMusic();
  EXPECT_EQ(rig.chip()->writes(), writes);
  rig.RunTicks(20);
  ASSERT_EQ(rig.ticks().size(), straight.size());
  for (size_t t = 0; t < straight.size(); ++t) {
    EXPECT_EQ(rig.ticks()[t].levels, straight[t].levels) << "tick " << t + 1;
    EXPECT_EQ(rig.ticks()[t].registers, straight[t].registers) << "tick " << t + 1;
  }
}

// StopMusic gives the tick back, silences every channel and empties the levels; after it
// no tick reaches the player, the bars show empty and StartMusic needs a new InitMusic.
TEST(FmPlayer, StopSilencesAndLetsGo) {
  Module m;
  for (int k = 0; k < 9; ++k) m.Cell(0, 0, k, static_cast<uint8_t>(30 + k));
  PlayerRig rig;
  rig.Play(m.data(), m.size());
  rig.RunTicks(1);
  ASSERT_TRUE(rig.pc().sound().timer_tick_hooked());
  StopMusic();
  EXPECT_FALSE(rig.pc().sound().timer_tick_hooked());
  const auto& r = rig.chip()->registers();
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(KeyOn(r, k));
    EXPECT_EQ(r[0x40 + Car(k)] & 0x3F, 0x3F);
    EXPECT_EQ(r[0x40 + Mod(k)] & 0x3F, 0x3F);
    EXPECT_EQ(FmPlayerLevel(static_cast<uint8_t>(k)), kNone);
  }
  const uint64_t writes = rig.chip()->writes();
  const size_t ticks = rig.ticks().size();
  rig.RunTicks(10);
  EXPECT_EQ(rig.chip()->writes(), writes);
  for (uint8_t level : rig.ticks()[ticks + 9].levels) EXPECT_EQ(level, kNone);
  rig.pc().vga().frame_buffer()[199 * 320 + 11] = 0x77;
  DrawLevelBars(1, 170, 200, 0);
  EXPECT_EQ(rig.pc().vga().frame_buffer()[199 * 320 + 11], 0);
  StartMusic();
  EXPECT_FALSE(rig.pc().sound().timer_tick_hooked());
  StopMusic();  // again: nothing left to do
  EXPECT_EQ(rig.chip()->writes(), writes);
}

}  // namespace
