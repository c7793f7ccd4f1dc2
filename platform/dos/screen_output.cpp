// The screen text output: characters go straight into the text screen's memory at the
// BIOS cursor in the current text attribute, not through DOS.
//
//   CR  cursor to column 0
//   LF  cursor one row down; on the bottom row the screen scrolls up one row and the
//       new bottom row is blanked in the current attribute
//   any other byte is a character cell (code page 437); past the last column the line
//   wraps to the next row
//
// The geometry comes from the BIOS data area: 0040:004A columns, 0040:0084 the last row
// (EGA and later; 24 when the BIOS keeps no such byte). Display page 0 starts the
// buffer.
#include "platform/console.h"
#include "platform/dos/bios_call.h"
#include "platform/video_bios.h"

namespace {

constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint8_t kMonoTextMode = 7;

struct TextScreen {
  uint16_t segment;
  uint16_t start;  // byte offset of page 0
  uint8_t columns;
  uint8_t rows;
};

TextScreen CurrentTextScreen() {
  using dos::FarRead16;
  using dos::FarRead8;
  using dos::kBiosDataSegment;
  TextScreen screen;
  screen.segment = VideoGetMode() == kMonoTextMode ? kMonoTextSegment : kColourTextSegment;
  screen.start = 0;  // the programs use display page 0, which starts the regen buffer
  screen.columns = FarRead8(kBiosDataSegment, 0x4A);
  if (screen.columns == 0) screen.columns = 80;
  const uint8_t last_row = FarRead8(kBiosDataSegment, 0x84);
  screen.rows = static_cast<uint8_t>((last_row == 0 ? 24 : last_row) + 1);
  return screen;
}

void ScrollUp(const TextScreen& screen, uint8_t attribute) {
  const uint16_t row_words = screen.columns;
  const uint16_t row_bytes = static_cast<uint16_t>(row_words * 2);
  dos::FarMoveWordsDown(screen.segment, screen.start,
                        static_cast<uint16_t>(screen.start + row_bytes),
                        static_cast<uint16_t>(row_words * (screen.rows - 1)));
  dos::FarFillWords(screen.segment,
                    static_cast<uint16_t>(screen.start + row_bytes * (screen.rows - 1)),
                    static_cast<uint16_t>(attribute << 8 | ' '), row_words);
}

}  // namespace

void ScreenOutput(const char* text, uint16_t length) {
  const TextScreen screen = CurrentTextScreen();
  const uint8_t attribute = ConsoleTextAttribute();
  uint8_t column = 0;
  uint8_t row = 0;
  VideoGetCursor(0, &column, &row);
  if (row >= screen.rows) row = static_cast<uint8_t>(screen.rows - 1);
  for (uint16_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    bool next_row = false;
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      next_row = true;
    } else {
      const uint16_t cell =
          static_cast<uint16_t>(screen.start + (row * screen.columns + column) * 2);
      dos::FarWrite16(screen.segment, cell, static_cast<uint16_t>(attribute << 8 | c));
      if (++column >= screen.columns) {
        column = 0;
        next_row = true;
      }
    }
    if (next_row) {
      if (row + 1 < screen.rows) {
        ++row;
      } else {
        ScrollUp(screen, attribute);
      }
    }
  }
  VideoSetCursor(0, column, row);
}

// Writing into the screen's memory cannot fail.
uint8_t ScreenOutputResult() { return 0; }
