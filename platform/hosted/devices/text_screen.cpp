/*
 * Turns output characters into cursor moves and drawn cells. Put and LineFeed hold the rules once
 * and work on either surface: Cells, the text array, or Pixels, the frame buffer. Write uses Cells
 * in any mode and then passes the text to the observers, while Teletype chooses by the video mode.
 * Both paths share one cursor.
 */
#include "platform/hosted/devices/text_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/hosted/devices/font8x8.h"

namespace hosted {

namespace {

constexpr uint8_t kTextColumns = 80;
constexpr uint8_t kModeRows = 25;
constexpr uint16_t kCellRowBytes = 8 * ScreenWidth;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;

}  // namespace

// The text cells as a surface: 80 columns of the current rows; a scroll blanks the new
// bottom row in the current attribute.
class TextScreen::Cells {
 public:
  explicit Cells(TextScreen& screen) : screen_(screen) {}
  uint8_t columns() const { return kTextColumns; }
  uint8_t rows() const { return screen_.rows_; }
  void Draw(uint8_t column, uint8_t row, uint8_t character) {
    screen_.cells_[static_cast<size_t>(row) * kTextColumns + column] = {character, screen_.attribute_};
  }
  void ScrollUp() {
    auto& cells = screen_.cells_;
    const size_t rows = screen_.rows_;
    // The target lies before the source, so a forward move is correct despite the overlap. With 25
    // rows, cells 80-1999 move to 0-1919 and 1920-1999 are blanked.
    std::move(cells.begin() + kTextColumns, cells.begin() + rows * kTextColumns, cells.begin());
    std::fill(cells.begin() + (rows - 1) * kTextColumns, cells.begin() + rows * kTextColumns,
              TextCell{' ', screen_.attribute_});
  }

 private:
  TextScreen& screen_;
};

// The 40 x 25 cells of the graphics screen as a surface: a character is an 8 x 8 cell in
// a colour; a scroll moves the frame buffer up by a cell row and blacks the bottom one.
class TextScreen::Pixels {
 public:
  Pixels(uint8_t* frame_buffer, uint8_t colour) : frame_buffer_(frame_buffer), colour_(colour) {}
  uint8_t columns() const { return kGraphicsTextColumns; }
  uint8_t rows() const { return kGraphicsTextRows; }
  void Draw(uint8_t column, uint8_t row, uint8_t character) {
    DrawTextCell(frame_buffer_, column, row, character, colour_);
  }
  void ScrollUp() {
    // Source and target overlap, so this has to be memmove, not memcpy.
    std::memmove(frame_buffer_, frame_buffer_ + kCellRowBytes, (kGraphicsTextRows - 1) * kCellRowBytes);
    std::memset(frame_buffer_ + (kGraphicsTextRows - 1) * kCellRowBytes, 0, kCellRowBytes);
  }

 private:
  uint8_t* frame_buffer_;
  uint8_t colour_;
};

TextScreen::TextScreen(Vga& vga, Observers& observers, uint8_t start_rows)
    : vga_(vga), observers_(observers), start_rows_(start_rows), rows_(start_rows) {}

// The VGA must already be in the new mode, since that decides whether observers hear of a clear.
// The current attribute and a pending output error are kept.
void TextScreen::Reset() {
  rows_ = kModeRows;
  cells_.fill(TextCell{' ', 0x07});
  cursor_column_ = 0;
  cursor_row_ = 0;
  if (!vga_.graphics()) {
    for (Observer* o : observers_) o->OnTextClear();
  }
}

void TextScreen::LoadRom8x8Font() {
  if (vga_.graphics()) return;
  // A 43-row start gives 43 rows and a 50-row start 50; a 25-row start also gives 50.
  rows_ = start_rows_ > kModeRows ? start_rows_ : kMaxRows;
}

uint8_t TextScreen::columns() const { return vga_.graphics() ? kGraphicsTextColumns : kTextColumns; }

void TextScreen::SetCursor(uint8_t column, uint8_t row) {
  // Positions off the screen are clamped to its edge: in a text mode column 200 becomes 79.
  cursor_column_ = std::min<uint8_t>(column, static_cast<uint8_t>(columns() - 1));
  cursor_row_ = std::min<uint8_t>(row, static_cast<uint8_t>(rows_ - 1));
}

template <typename Surface>
void TextScreen::Put(uint8_t character, Surface& surface) {
  switch (character) {
    case '\r':
      cursor_column_ = 0;
      return;
    case '\n':
      LineFeed(surface);
      return;
    case kBell:
      return;
    case kBackspace:
      if (cursor_column_ > 0) --cursor_column_;
      return;
    default:
      surface.Draw(cursor_column_, cursor_row_, character);
      // The wrap comes right after the last column is drawn, not before the next character, so a
      // character in the bottom right cell scrolls the screen at once.
      if (++cursor_column_ < surface.columns()) return;
      cursor_column_ = 0;
      LineFeed(surface);
  }
}

template <typename Surface>
void TextScreen::LineFeed(Surface& surface) {
  if (cursor_row_ + 1 < surface.rows()) {
    ++cursor_row_;
  } else {
    surface.ScrollUp();
  }
}

void TextScreen::Write(const char* text, size_t length) {
  Cells cells(*this);
  for (size_t i = 0; i < length; ++i) Put(static_cast<uint8_t>(text[i]), cells);
  for (Observer* o : observers_) {
    // A later success does not clear an earlier error; it stays until TakeOutputError.
    if (const uint8_t error = o->OnText(text, length); error != 0) output_error_ = error;
  }
}

void TextScreen::Teletype(uint8_t character, uint8_t colour) {
  if (vga_.graphics()) {
    Pixels pixels(vga_.frame_buffer(), colour);
    Put(character, pixels);
    return;
  }
  const uint8_t saved = attribute_;
  const char c = static_cast<char>(character);
  // Write draws in attribute_, so the cell's own attribute stands in for it during the call. If
  // the character scrolls the screen, the new bottom row takes that attribute too.
  attribute_ = cell(cursor_column_, cursor_row_).attribute;
  Write(&c, 1);
  attribute_ = saved;
}

const TextCell& TextScreen::cell(uint8_t column, uint8_t row) const {
  return cells_[static_cast<size_t>(row) * kTextColumns + column];
}

std::string TextScreen::Row(uint8_t row) const {
  std::string s;
  // In mode 13h this covers the first 40 text cells of the row, not what is drawn in the frame
  // buffer.
  for (uint8_t c = 0; c < columns(); ++c) s.push_back(static_cast<char>(cell(c, row).character));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

uint8_t TextScreen::TakeOutputError() {
  const uint8_t error = output_error_;
  output_error_ = 0;
  return error;
}

}  // namespace hosted
