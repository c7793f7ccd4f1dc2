// The FM module held in the intro: its layout facts, and how it starts and loops.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "adintro/music.h"
#include "platform/fm_player.h"
#include "platform/graphics_screen.h"
#include "support/recording_chip.h"

namespace {

using testing_support::PlayerRig;

constexpr uint32_t kModuleBytes = FmPatternOffset + 4 * FmPatternBytes;  // 6195

uint8_t Cell(int pattern, int row, int channel, int byte) {
  return IntroModule[FmPatternOffset + pattern * FmPatternBytes + row * FmRowBytes +
                     channel * FmCellBytes + byte];
}

TEST(IntroModule, SizeAlignmentAndZeroTail) {
  EXPECT_EQ(sizeof IntroModule, 6208u);
  EXPECT_EQ(kModuleBytes, 6195u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(IntroModule) % 16, 0u);
  for (uint32_t i = kModuleBytes; i < sizeof IntroModule; ++i) {
    EXPECT_EQ(IntroModule[i], 0) << "byte " << i;
  }
  // The last pattern really is pattern 3: its last rows hold something.
  bool pattern3_used = false;
  for (int row = 48; row < 64; ++row) {
    for (int k = 0; k < 9; ++k) pattern3_used |= Cell(3, row, k, 0) != 0;
  }
  EXPECT_TRUE(pattern3_used);
}

TEST(IntroModule, TwelveInstrumentsWithoutKeyScaleLevel) {
  for (int i = 0; i < FmInstrumentCount; ++i) {
    const uint8_t* record = &IntroModule[i * FmInstrumentBytes];
    bool any = false;
    for (int b = 0; b < FmInstrumentBytes; ++b) any |= record[b] != 0;
    EXPECT_EQ(any, i < 12) << "instrument " << i;
    EXPECT_EQ(record[2] & 0xC0, 0) << "instrument " << i;
    EXPECT_EQ(record[3] & 0xC0, 0) << "instrument " << i;
  }
}

TEST(IntroModule, OrderListAsPlaySeesIt) {
  const uint8_t expected[] = {0, 1, 2, 1, 2, 3, FmOrderEnd};
  for (size_t p = 0; p < sizeof expected; ++p) {
    EXPECT_EQ(IntroModule[FmOrderOffset + p], expected[p]) << "position " << p;
  }
}

// Notes 1-50 only (no key off, no instrument change); effects F1h (in row 0 of every
// pattern and nowhere else), B0h-B8h, C1h-CFh and D0h, each range used to its ends.
TEST(IntroModule, NotesAndEffectsStayInTheirRanges) {
  std::set<int> notes, effects;
  for (int p = 0; p < 4; ++p) {
    bool speed_in_row0 = false;
    for (int row = 0; row < 64; ++row) {
      for (int k = 0; k < 9; ++k) {
        const uint8_t note = Cell(p, row, k, 0), effect = Cell(p, row, k, 1);
        if (note != 0) {
          EXPECT_TRUE(note >= 1 && note <= 50) << p << "/" << row << "/" << k;
          notes.insert(note);
        }
        if (effect == 0) continue;
        effects.insert(effect);
        if (effect == 0xF1) {
          EXPECT_EQ(row, 0) << "F1 in pattern " << p << " row " << row;
          speed_in_row0 = true;
          continue;
        }
        const bool allowed = (effect >= 0xB0 && effect <= 0xB8) ||
                             (effect >= 0xC1 && effect <= 0xCF) || effect == 0xD0;
        EXPECT_TRUE(allowed) << std::hex << int(effect) << " in " << p << "/" << row << "/" << k;
      }
    }
    EXPECT_TRUE(speed_in_row0) << "pattern " << p;
  }
  EXPECT_EQ(*notes.begin(), 1);
  EXPECT_EQ(*notes.rbegin(), 50);
  for (int e : {0xB0, 0xB8, 0xC1, 0xCF, 0xD0}) EXPECT_TRUE(effects.count(e)) << std::hex << e;
}

// After the first tick channels 0-2 stand at level 12 and the rest are empty; their next
// notes come four ticks later. The bars follow in both blocks.
TEST(IntroModule, FirstNotesAndTheirBars) {
  PlayerRig rig;
  rig.Play(IntroModule, sizeof IntroModule);
  const uint8_t n = FmLevelNone;
  const std::array<uint8_t, 9> levels[5] = {{12, 12, 12, n, n, n, n, n, n},
                                            {11, 11, 11, n, n, n, n, n, n},
                                            {10, 10, 10, n, n, n, n, n, n},
                                            {9, 9, 9, n, n, n, n, n, n},
                                            {12, 12, 12, n, n, n, n, n, n}};
  const int heights[5] = {36, 33, 30, 27, 36};
  for (int t = 0; t < 5; ++t) {
    rig.RunTicks(1);
    EXPECT_EQ(rig.ticks()[t].levels, levels[t]) << "tick " << t + 1;
    // Bar heights in rows, read off the screen in both blocks.
    DrawLevelBars(1, 170, 200, 0);
    DrawLevelBars(200, 170, 200, 1);
    for (int k = 0; k < 9; ++k) {
      for (int column : {11 + 10 * k, 290 - 10 * k}) {
        int lit = 0;
        for (int row = 199; row >= 152 && ScreenGetPixel(static_cast<uint16_t>(row * 320 + column)) != 0;
             --row) {
          ++lit;
        }
        EXPECT_EQ(lit, k < 3 ? heights[t] : 0) << "tick " << t + 1 << " column " << column;
      }
    }
  }
}

// The piece loops every 768 ticks: from the second round on, every tick's levels and
// register file repeat those of the round before.
TEST(IntroModule, LoopsEvery768Ticks) {
  PlayerRig rig;
  rig.Play(IntroModule, sizeof IntroModule);
  rig.RunTicks(3 * 768);
  const auto& ticks = rig.ticks();
  int different = 0;
  for (int t = 768; t < 2 * 768; ++t) {
    if (ticks[t].levels != ticks[t + 768].levels ||
        ticks[t].registers != ticks[t + 768].registers) {
      ++different;
    }
  }
  EXPECT_EQ(different, 0);
  // And the round begins again with pattern 0: the first chord strikes at tick 769.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ticks[768].levels[k], 12);
  // Every channel plays somewhere in the piece.
  for (int k = 0; k < 9; ++k) {
    bool heard = false;
    for (int t = 0; t < 768; ++t) heard |= ticks[t].levels[k] != FmLevelNone;
    EXPECT_TRUE(heard) << "channel " << k;
  }
}

}  // namespace
