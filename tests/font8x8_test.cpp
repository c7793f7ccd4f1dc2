// The hosted video BIOS's 8 x 8 character set and the drawing of a mode 13h text cell.
#include "platform/hosted/devices/font8x8.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

namespace {

using hosted::DrawTextCell;
using hosted::Glyph;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

int PixelCount(const std::array<uint8_t, 8>& glyph) {
  int count = 0;
  for (uint8_t row : glyph) count += std::popcount(row);
  return count;
}

int PixelsDifferent(uint8_t a, uint8_t b) {
  int count = 0;
  for (int y = 0; y < 8; ++y) {
    count += std::popcount(static_cast<uint8_t>(Glyph(a)[y] ^ Glyph(b)[y]));
  }
  return count;
}

std::string Hex(int code) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[code >> 4], kDigits[code & 15], 'h'};
}

TEST(Font8x8, PrintableAsciiGlyphsAreDistinctAndNotBlank) {
  std::map<std::array<uint8_t, 8>, int> seen;
  for (int code = 0x21; code <= 0x7E; ++code) {
    const std::array<uint8_t, 8>& glyph = Glyph(static_cast<uint8_t>(code));
    EXPECT_GT(PixelCount(glyph), 0) << "'" << static_cast<char>(code) << "' is blank";
    const auto [where, fresh] = seen.emplace(glyph, code);
    EXPECT_TRUE(fresh) << "'" << static_cast<char>(code) << "' looks the same as '"
                       << static_cast<char>(where->second) << "'";
  }
}

TEST(Font8x8, OnlyTheSpaceAndTheTwoEmptyCodesAreBlank) {
  for (int code = 0; code < 256; ++code) {
    const bool blank = PixelCount(Glyph(static_cast<uint8_t>(code))) == 0;
    EXPECT_EQ(blank, code == 0x00 || code == 0x20 || code == 0xFF) << Hex(code);
  }
}

// Look-alikes must differ by more than a stray pixel to read apart at a glance.
TEST(Font8x8, LookAlikesDifferClearly) {
  constexpr int kMinimum = 4;
  const char* const pairs[] = {"Il", "I1", "l1", "I|", "l|", "1|", "!|", "!i", "O0", "o0",
                               "OQ", "OD", "B8", "S5", "Z2", "G6", "UV", "VY", "MN", "MW",
                               "NH", "rn", "ce", "co", "ao", "(<", ")>", "*+", "-_"};
  for (const char* pair : pairs) {
    EXPECT_GE(PixelsDifferent(static_cast<uint8_t>(pair[0]), static_cast<uint8_t>(pair[1])),
              kMinimum)
        << "'" << pair[0] << "' and '" << pair[1] << "'";
  }
}

// Capitals and digits stand on row 6 with row 7 and column 7 empty; of the lower-case
// letters only the descenders reach row 7; every letter and digit leaves column 7 as the
// space to the next cell.
TEST(Font8x8, LettersAndDigitsKeepTheBaselineAndSpacing) {
  const std::string kDescenders = "gjpqy";
  auto check = [&](char c, bool descends) {
    const std::array<uint8_t, 8>& glyph = Glyph(static_cast<uint8_t>(c));
    EXPECT_NE(glyph[6], 0) << "'" << c << "' does not reach the baseline";
    EXPECT_EQ(glyph[7] != 0, descends) << "'" << c << "' row 7";
    for (int y = 0; y < 8; ++y) EXPECT_EQ(glyph[y] & 1, 0) << "'" << c << "' column 7, row " << y;
  };
  for (char c = 'A'; c <= 'Z'; ++c) check(c, false);
  for (char c = '0'; c <= '9'; ++c) check(c, false);
  for (char c = 'a'; c <= 'z'; ++c) check(c, kDescenders.find(c) != std::string::npos);
}

// Box-drawing pieces meet their neighbours: each edge of the cell shows the line that
// leaves it (single or double) at the common place, or nothing.
TEST(Font8x8, BoxDrawingLinesJoinAcrossCells) {
  enum Line { k0, k1, k2 };
  struct Piece {
    uint8_t code;
    Line up, down, left, right;
  };
  const Piece pieces[] = {
      {0xB3, k1, k1, k0, k0}, {0xB4, k1, k1, k1, k0}, {0xB5, k1, k1, k2, k0},
      {0xB6, k2, k2, k1, k0}, {0xB7, k0, k2, k1, k0}, {0xB8, k0, k1, k2, k0},
      {0xB9, k2, k2, k2, k0}, {0xBA, k2, k2, k0, k0}, {0xBB, k0, k2, k2, k0},
      {0xBC, k2, k0, k2, k0}, {0xBD, k2, k0, k1, k0}, {0xBE, k1, k0, k2, k0},
      {0xBF, k0, k1, k1, k0}, {0xC0, k1, k0, k0, k1}, {0xC1, k1, k0, k1, k1},
      {0xC2, k0, k1, k1, k1}, {0xC3, k1, k1, k0, k1}, {0xC4, k0, k0, k1, k1},
      {0xC5, k1, k1, k1, k1}, {0xC6, k1, k1, k0, k2}, {0xC7, k2, k2, k0, k1},
      {0xC8, k2, k0, k0, k2}, {0xC9, k0, k2, k0, k2}, {0xCA, k2, k0, k2, k2},
      {0xCB, k0, k2, k2, k2}, {0xCC, k2, k2, k0, k2}, {0xCD, k0, k0, k2, k2},
      {0xCE, k2, k2, k2, k2}, {0xCF, k1, k0, k2, k2}, {0xD0, k2, k0, k1, k1},
      {0xD1, k0, k1, k2, k2}, {0xD2, k0, k2, k1, k1}, {0xD3, k2, k0, k0, k1},
      {0xD4, k1, k0, k0, k2}, {0xD5, k0, k1, k0, k2}, {0xD6, k0, k2, k0, k1},
      {0xD7, k2, k2, k1, k1}, {0xD8, k1, k1, k2, k2}, {0xD9, k1, k0, k1, k0},
      {0xDA, k0, k1, k0, k1},
  };
  // Where a line crosses the top or bottom edge (a row's bits), and the left or right edge
  // (bit y set for a pixel in row y).
  const uint8_t kVertical[] = {0x00, 0x18, 0x66};
  const uint8_t kHorizontal[] = {0x00, 0x08, 0x14};
  for (const Piece& piece : pieces) {
    const std::array<uint8_t, 8>& glyph = Glyph(piece.code);
    uint8_t left = 0, right = 0;
    for (int y = 0; y < 8; ++y) {
      left |= static_cast<uint8_t>(((glyph[y] >> 7) & 1) << y);
      right |= static_cast<uint8_t>((glyph[y] & 1) << y);
    }
    EXPECT_EQ(glyph[0], kVertical[piece.up]) << Hex(piece.code) << " top edge";
    EXPECT_EQ(glyph[7], kVertical[piece.down]) << Hex(piece.code) << " bottom edge";
    EXPECT_EQ(left, kHorizontal[piece.left]) << Hex(piece.code) << " left edge";
    EXPECT_EQ(right, kHorizontal[piece.right]) << Hex(piece.code) << " right edge";
  }
}

// The frame buffer with a guard band after it, filled with a background colour.
struct Screen {
  static constexpr uint8_t kBackground = 0xA7;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kWidth * kHeight + 4096, kBackground);
  uint8_t at(int x, int y) const { return bytes[y * kWidth + x]; }
};

TEST(Font8x8, DrawTextCellPaintsTheWholeCellAndNothingElse) {
  struct Case {
    uint8_t column, row, character, colour;
  };
  const Case cases[] = {
      {0, 0, 'A', 15}, {39, 24, 'g', 1}, {17, 12, 0xDB, 40}, {5, 3, ' ', 9}, {38, 0, 0x02, 255},
  };
  for (const Case& c : cases) {
    Screen screen;
    DrawTextCell(screen.bytes.data(), c.column, c.row, c.character, c.colour);
    const std::array<uint8_t, 8>& glyph = Glyph(c.character);
    const int x0 = c.column * 8, y0 = c.row * 8;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 8;
        const uint8_t expected =
            !inside ? Screen::kBackground
                    : ((glyph[y - y0] & (0x80 >> (x - x0))) ? c.colour : uint8_t{0});
        ASSERT_EQ(screen.at(x, y), expected)
            << Hex(c.character) << " at cell (" << int{c.column} << ", " << int{c.row}
            << "), pixel (" << x << ", " << y << ")";
      }
    }
    for (size_t i = kWidth * kHeight; i < screen.bytes.size(); ++i) {
      ASSERT_EQ(screen.bytes[i], Screen::kBackground) << "past the frame buffer";
    }
  }
}

// The picture's orientation: row 0 at the top, bit 7 the leftmost pixel.
TEST(Font8x8, CellsAreDrawnUprightAndLeftToRight) {
  Screen screen;
  DrawTextCell(screen.bytes.data(), 2, 1, 0xDD, 7);  // left half block
  DrawTextCell(screen.bytes.data(), 3, 1, 0xDF, 7);  // upper half block
  for (int y = 8; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(screen.at(16 + x, y), x < 4 ? 7 : 0) << "left half, pixel " << x << ", " << y;
      EXPECT_EQ(screen.at(24 + x, y), y < 12 ? 7 : 0) << "upper half, pixel " << x << ", " << y;
    }
  }
}

TEST(Font8x8, CellsOffTheScreenAreNotDrawn) {
  const uint8_t places[][2] = {{40, 0}, {0, 25}, {255, 255}};
  for (const auto& place : places) {
    Screen screen;
    DrawTextCell(screen.bytes.data(), place[0], place[1], 0xDB, 3);
    for (size_t i = 0; i < screen.bytes.size(); ++i) {
      ASSERT_EQ(screen.bytes[i], Screen::kBackground)
          << "cell (" << int{place[0]} << ", " << int{place[1]} << ") wrote byte " << i;
    }
  }
}

}  // namespace
