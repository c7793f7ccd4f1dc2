// The video BIOS (INT 10h) on the hosted PC's VGA and text screen.
#include "platform/video_bios.h"

#include "platform/hosted/pc.h"

using hosted::ThePc;

namespace {
constexpr uint8_t kModeNumberMask = 0x7F;  // bit 7 asks to keep the screen; it is ignored
}  // namespace

void VideoSetMode(uint8_t mode) { ThePc().SetMode(mode & kModeNumberMask); }
uint8_t VideoGetMode() { return ThePc().vga().mode(); }

void VideoSetCursor(uint8_t page, uint8_t column, uint8_t row) {
  if (page == 0) ThePc().text().SetCursor(column, row);
}

void VideoGetCursor(uint8_t /*page*/, uint8_t* column, uint8_t* row) {
  const hosted::TextScreen& text = ThePc().text();
  *column = text.cursor_column();
  *row = text.cursor_row();
}

uint8_t VideoReadAttribute(uint8_t /*page*/) {
  const hosted::TextScreen& text = ThePc().text();
  return text.cell(text.cursor_column(), text.cursor_row()).attribute;
}

uint8_t VideoTextRows() { return ThePc().text().rows(); }
void VideoLoadRom8x8Font() { ThePc().text().LoadRom8x8Font(); }
void VideoTeletype(uint8_t character, uint8_t colour) { ThePc().text().Teletype(character, colour); }
