// Video BIOS services (INT 10h) that the programs use.
#pragma once
#include <stdint.h>

constexpr uint8_t ModeText80x25 = 0x03;
constexpr uint8_t ModeGraphics320x200 = 0x13;

// Service 00h: set the video mode. Clears the screen; mode 13h also loads the standard
// 256-colour palette into the DAC; a text mode puts the cursor at the top left.
void VideoSetMode(uint8_t mode);
// Service 0Fh: the current video mode number.
uint8_t VideoGetMode();
// Service 02h: place the cursor of a display page (column and row from 0).
void VideoSetCursor(uint8_t page, uint8_t column, uint8_t row);
// Service 03h: the cursor of a display page.
void VideoGetCursor(uint8_t page, uint8_t* column, uint8_t* row);
// Service 08h: the attribute of the character cell under the cursor of a display page.
uint8_t VideoReadAttribute(uint8_t page);
// Service 1130h: character-generator information. Returns the number of text rows on
// screen, or 0 when the BIOS does not answer the service.
uint8_t VideoTextRows();
// Service 1112h, block 0: load the ROM 8 x 8 character set (43 rows on EGA, 50 on VGA).
void VideoLoadRom8x8Font();
// Service 0Eh: teletype output of one character at the cursor of page 0. In mode 13h the
// character is drawn as a full 8 x 8 cell (glyph pixels in colour, the rest colour 0) and
// the cursor moves one cell right, wrapping at column 40 and scrolling at row 25.
void VideoTeletype(uint8_t character, uint8_t colour);
