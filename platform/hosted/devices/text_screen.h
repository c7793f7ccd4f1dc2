// The text screen and the BIOS cursor: up to 50 rows of 80 cells in a text mode, and in
// mode 13h the 40 x 25 cells of 8 x 8 pixels that teletype output draws into the frame
// buffer.
//
// Characters act on the cursor the same way on both:
//   CR   to column 0
//   LF   one row down; on the bottom row the screen scrolls up one row instead
//   BS   one column left, if not in column 0
//   BEL  nothing
//   any other byte is drawn at the cursor, which moves on and past the last column
//   wraps to the start of the next row (a line feed)
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

#include "platform/hosted/devices/observer.h"
#include "platform/hosted/devices/vga.h"

namespace hosted {

// One text screen cell.
struct TextCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};

class TextScreen {
 public:
  // `start_rows`: the rows of the start-up screen (25, 43 or 50).
  TextScreen(Vga& vga, Observers& observers, uint8_t start_rows);

  // The mode set's part: a blank screen of 25 rows, the cursor at the top left.
  void Reset();
  // Service 1112h: the 8 x 8 character set in a text mode (43 or 50 rows).
  void LoadRom8x8Font();

  uint8_t rows() const { return rows_; }
  uint8_t columns() const;
  uint8_t cursor_column() const { return cursor_column_; }
  uint8_t cursor_row() const { return cursor_row_; }
  void SetCursor(uint8_t column, uint8_t row);
  uint8_t attribute() const { return attribute_; }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }

  // Screen text output: characters at the cursor in the current attribute, in the text
  // cells whatever the mode.
  void Write(const char* text, size_t length);
  // Teletype output (service 0Eh): in mode 13h an 8 x 8 cell in the colour; in a text
  // mode a character in the attribute of the cell under the cursor.
  void Teletype(uint8_t character, uint8_t colour);

  const TextCell& cell(uint8_t column, uint8_t row) const;
  // One row as a string, trailing spaces removed.
  std::string Row(uint8_t row) const;

  // The output's error state: the last failure an observer reported since the last
  // take (0: none). Taking it clears it.
  uint8_t TakeOutputError();

 private:
  class Cells;
  class Pixels;
  template <typename Surface>
  void Put(uint8_t character, Surface& surface);
  template <typename Surface>
  void LineFeed(Surface& surface);

  static constexpr uint8_t kMaxRows = 50;

  Vga& vga_;
  Observers& observers_;
  uint8_t start_rows_;
  uint8_t rows_;
  std::array<TextCell, kMaxRows * 80> cells_{};
  uint8_t cursor_column_ = 0;
  uint8_t cursor_row_ = 0;
  uint8_t attribute_ = 0x07;
  uint8_t output_error_ = 0;
};

}  // namespace hosted
