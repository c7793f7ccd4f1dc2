// The 320 x 200, 256-colour graphics screen (mode 13h): one byte per pixel, a palette
// index, 320 bytes per row from the top; the pixel of column x, row y at offset y*320 + x.
#pragma once
#include <stdint.h>

constexpr uint16_t ScreenWidth = 320;
constexpr uint16_t ScreenHeight = 200;
constexpr uint16_t ScreenBytes = ScreenWidth * ScreenHeight;  // 64,000

// Writes colour at the given byte offset of the frame buffer (offset < 64,000).
void ScreenPutPixel(uint16_t offset, uint8_t colour);
// Writes colour at `count` bytes from the given offset on, a run within the frame buffer
// (offset + count <= 64,000): the hosted PC writes nothing beyond it.
void ScreenFillPixels(uint16_t offset, uint16_t count, uint8_t colour);
// Reads the byte at the given offset of the frame buffer.
uint8_t ScreenGetPixel(uint16_t offset);
