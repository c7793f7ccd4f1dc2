// The hosted video BIOS's 8 x 8 character set (code page 437) and the drawing of one
// teletype character cell in the 320 x 200 256-colour mode.
#pragma once
#include <stdint.h>

#include <array>

#include "platform/graphics_screen.h"

namespace hosted {

// The text cells of the 320 x 200 screen: 40 columns by 25 rows of 8 x 8 pixels.
constexpr uint8_t kGraphicsTextColumns = ScreenWidth / 8;
constexpr uint8_t kGraphicsTextRows = ScreenHeight / 8;

// The picture of a character: 8 rows from the top, bit 7 of a row the leftmost pixel.
const std::array<uint8_t, 8>& Glyph(uint8_t code);

// Paints the 8 x 8 cell whose top-left pixel is (8 * column, 8 * row) of the 320 x 200
// byte-per-pixel frame buffer: the glyph's pixels in `colour`, every other pixel of the
// cell in colour 0. A cell that does not lie on the screen (column 40 or more, row 25 or
// more) is not drawn.
void DrawTextCell(uint8_t* frame_buffer, uint8_t column, uint8_t row, uint8_t character,
                  uint8_t colour);

}  // namespace hosted
