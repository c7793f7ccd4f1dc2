// The video BIOS (INT 10h).
#include "platform/video_bios.h"

#include "platform/dos/bios_call.h"

using dos::IntRegsFor;

void VideoSetMode(uint8_t mode) {
  IntRegs r = IntRegsFor(mode);  // AH = 00h
  dos_int10(&r);
}

uint8_t VideoGetMode() {
  IntRegs r = IntRegsFor(0x0F00);
  dos_int10(&r);
  return r.al() & 0x7F;  // bit 7: the screen was not cleared by the last mode set
}

void VideoSetCursor(uint8_t page, uint8_t column, uint8_t row) {
  IntRegs r = IntRegsFor(0x0200);
  r.ebx = static_cast<uint32_t>(page) << 8;
  r.edx = static_cast<uint32_t>(row) << 8 | column;
  dos_int10(&r);
}

void VideoGetCursor(uint8_t page, uint8_t* column, uint8_t* row) {
  IntRegs r = IntRegsFor(0x0300);
  r.ebx = static_cast<uint32_t>(page) << 8;
  dos_int10(&r);
  *column = static_cast<uint8_t>(r.edx);
  *row = static_cast<uint8_t>(r.edx >> 8);
}

uint8_t VideoReadAttribute(uint8_t page) {
  IntRegs r = IntRegsFor(0x0800);
  r.ebx = static_cast<uint32_t>(page) << 8;
  dos_int10(&r);
  return r.ah();
}

uint8_t VideoTextRows() {
  // Character-generator information for the current font (BH = 0). DL comes back as the
  // last row's number; a BIOS that does not know the service leaves it 0.
  IntRegs r = IntRegsFor(0x1130);
  r.edx = 0;
  dos_int10(&r);
  const uint8_t last_row = static_cast<uint8_t>(r.edx);
  return last_row == 0 ? 0 : static_cast<uint8_t>(last_row + 1);
}

void VideoLoadRom8x8Font() {
  IntRegs r = IntRegsFor(0x1112);  // BL = 0: block 0
  dos_int10(&r);
}

void VideoTeletype(uint8_t character, uint8_t colour) {
  IntRegs r = IntRegsFor(static_cast<uint16_t>(0x0E00 | character));
  r.ebx = colour;  // BH = 0: page 0
  dos_int10(&r);
}
