// The banner's schedule and drawing, and the palette ramp.
#include <gtest/gtest.h>

#include <cstring>

#include "adintro/banner.h"
#include "adintro/dial_in.h"
#include "platform/hosted/devices/font8x8.h"
#include "platform/ports.h"
#include "support/installed_pc.h"
#include "support/intro_harness.h"

using testing_support::RunIntro;

namespace {

// The 8 x 8 pixels of text cell (column, row) of the frame buffer.
std::array<uint8_t, 64> Cell(const uint8_t* fb, int column, int row) {
  // Text row r covers pixel rows 8r to 8r + 7, so the copy is eight runs of eight bytes, each 320
  // bytes after the last.
  std::array<uint8_t, 64> cell{};
  for (int y = 0; y < 8; ++y) std::memcpy(&cell[y * 8], fb + (row * 8 + y) * 320 + column * 8, 8);
  return cell;
}

// Whether the cells from column 0 on show the text in the colour, each cell whole.
::testing::AssertionResult ShowsText(const uint8_t* fb, int row, const std::string& text, uint8_t colour) {
  // Starts black, so pixels the glyph doesn't set must be 0 in the frame buffer too: a star
  // showing between the strokes fails the match.
  std::array<uint8_t, 64000> expected{};
  for (size_t c = 0; c < text.size(); ++c) {
    hosted::DrawTextCell(expected.data(), static_cast<uint8_t>(c), static_cast<uint8_t>(row),
                 static_cast<uint8_t>(text[c]), colour);
    if (Cell(fb, static_cast<int>(c), row) != Cell(expected.data(), static_cast<int>(c), row)) {
      return ::testing::AssertionFailure() << "cell " << c << " of row " << row << " ('" << text[c]
                                           << "') differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Both ends count, so 0 to 38 is 39 cells.
bool CellsAreColour(const uint8_t* fb, int row, int first, int last, uint8_t colour) {
  for (int c = first; c <= last; ++c) {
    for (uint8_t pixel : Cell(fb, c, row)) {
      if (pixel != colour) return false;
    }
  }
  return true;
}

// Colours outside the star field's greys and black.
bool RowHasTextColours(const uint8_t* fb, int row) {
  for (int c = 0; c < 40; ++c) {
    for (uint8_t pixel : Cell(fb, c, row)) {
      // Text in colours 16 to 31 would pass for stars here, so this only suits rows whose text has
      // other colours, such as row 0 early in the cycle.
      if (pixel != 0 && (pixel < 16 || pixel > 31)) return true;
    }
  }
  return false;
}

const std::string kLine1 = std::string("MORV BBS * 24h ONLINE * ") + MORV_DIAL_IN_NUMBER;
// The blanks pad the text to 39 characters, so a match also proves columns 0 to 38 clear around
// the words.
const std::string kLine5 = "      only SHAREWARE & FREEWARE        ";

// Each step lasts 11 frames: step 1 starts at frame 11, step 41 at frame 451.
long FirstFrameOfStep(int step) { return 11L * step; }

}  // namespace

TEST(Banner, ScheduleAndRowsThroughACycle) {
  // The checks sit behind frame numbers, so a run that ended early would skip them silently; these
  // flags make that a failure.
  bool checked_41 = false, checked_42 = false, checked_46 = false, checked_51 = false, checked_wrap = false;
  // 1112 frames, enough to reach frame 1111, where the step after 100 begins.
  auto run = RunIntro(FirstFrameOfStep(100) + 11 + 1, [&](long frame, hosted::Pc& pc) {
    const uint8_t* fb = pc.vga().picture().pixels.data();
    if (frame <= 10) {
      EXPECT_FALSE(RowHasTextColours(fb, 0)) << "frame " << frame;
    }
    if (frame == 11) {
      EXPECT_TRUE(ShowsText(fb, 0, kLine1, 1));
    }
    if (frame == 22) {
      EXPECT_TRUE(ShowsText(fb, 0, kLine1, 2));
    }
    if (frame == FirstFrameOfStep(41)) {
      checked_41 = true;
      // In row 0 the colour is the step number itself; rows 9 and 10 have colours of their own.
      EXPECT_TRUE(ShowsText(fb, 0, kLine5, 41));
      EXPECT_TRUE(ShowsText(fb, 9, kLine1, 10));
      EXPECT_TRUE(ShowsText(fb, 10, " FidoNet ", 11));
    }
    if (frame == FirstFrameOfStep(42) + 5) {
      checked_42 = true;  // row 10 is not printed again and still shows the first network
      EXPECT_TRUE(ShowsText(fb, 0, kLine5, 42));
    }
    // Frame 505 is the last one of step 45; the longer list must first appear one frame later, at
    // 506.
    if (frame == FirstFrameOfStep(45) + 10) {
      EXPECT_FALSE(ShowsText(fb, 10, " FidoNet, ToolNet, FreeGroup ...", 14));
    }
    if (frame == FirstFrameOfStep(46)) {
      checked_46 = true;
      EXPECT_TRUE(ShowsText(fb, 10, " FidoNet, ToolNet, FreeGroup ...", 14));
    }
    if (frame == FirstFrameOfStep(51)) {
      checked_51 = true;
      // Colour 0 throughout means that neither text nor star pixels are left in these cells.
      EXPECT_TRUE(CellsAreColour(fb, 9, 0, 38, 0));
      EXPECT_TRUE(CellsAreColour(fb, 10, 0, 38, 0));
    }
    if (frame == FirstFrameOfStep(100) + 11) {
      checked_wrap = true;  // after step 100 comes step 1, not step 0
      EXPECT_TRUE(ShowsText(fb, 0, kLine1, 1));
    }
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(checked_41 && checked_42 && checked_46 && checked_51 && checked_wrap);
}

TEST(Banner, RampIsWrittenEveryFrameAndNothingElse) {
  auto run = RunIntro(3, [](long frame, hosted::Pc& pc) {
    const hosted::Palette& palette = pc.vga().palette();
    for (int e = 0; e < 256; ++e) {
      if (e >= 200 && e <= 249) {
        // The grey rises by one per entry, from 14 at entry 200 to 63, the DAC's brightest level,
        // at entry 249.
        const uint8_t level = static_cast<uint8_t>(e - 186);
        EXPECT_EQ(palette[e].red, level) << e;
        EXPECT_EQ(palette[e].green, level) << e;
        EXPECT_EQ(palette[e].blue, level) << e;
        // The count equals the frame number only if each frame writes the entry exactly once.
        EXPECT_EQ(pc.vga().dac().writes()[e], static_cast<uint32_t>(frame)) << e;
      } else {
        // The write count also catches an entry rewritten with the value it already had, which the
        // colour comparison would miss.
        EXPECT_EQ(pc.vga().dac().writes()[e], 0u) << e;
        EXPECT_EQ(palette[e].red, hosted::StandardPalette()[e].red) << e;
        EXPECT_EQ(palette[e].blue, hosted::StandardPalette()[e].blue) << e;
      }
    }
  });
  EXPECT_EQ(run.frames, 3);
}

TEST(Banner, EachDacEntryIsWrittenWithItsOwnIndex) {
  // A DAC whose write index was left elsewhere still gets every entry right.
  testing_support::InstalledPc machine;
  hosted::Pc* pc = &machine.pc();
  pc->SetMode(0x13);
  PortOut(0x3C8, 7);
  // An entry takes three bytes, red, green and blue. Unless SetBarRamp sets the index anew, its
  // first bytes would complete entry 7 and shift the whole ramp.
  PortOut(0x3C9, 1);  // a half-written entry
  SetBarRamp();
  EXPECT_EQ(pc->vga().palette()[200].red, 14);
  EXPECT_EQ(pc->vga().palette()[249].blue, 63);
  EXPECT_EQ(pc->vga().palette()[7].red, hosted::StandardPalette()[7].red);
}

TEST(Banner, PrintedCellsPaintOverStarPixels) {
  testing_support::InstalledPc machine;
  hosted::Pc* pc = &machine.pc();
  pc->SetMode(0x13);
  uint8_t* fb = pc->vga().frame_buffer();
  // Pixel row 3 lies in text row 0 and pixel row 75 in text row 9 (72 to 79). Steps of 3 also hit
  // x = 315, inside column 39.
  for (int x = 0; x < 320; x += 3) fb[3 * 320 + x] = 31;  // star pixels across row 0
  for (int x = 0; x < 320; x += 3) fb[75 * 320 + x] = 20;  // and across row 9
  // Setting the step directly gives step 41's lines from a single call, without running 451
  // frames.
  BannerStep = 41;
  ShowBanner();
  EXPECT_TRUE(ShowsText(fb, 0, kLine5, 41));
  EXPECT_TRUE(ShowsText(fb, 9, kLine1, 10));
  // Column 39 is not part of any line: what the stars left there stays.
  EXPECT_EQ(fb[3 * 320 + 315], 31);
}
