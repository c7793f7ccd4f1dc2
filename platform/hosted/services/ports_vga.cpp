// I/O ports and the mode 13h frame buffer, answered by the hosted PC's devices.
#include <algorithm>

#include "platform/graphics_screen.h"
#include "platform/hosted/pc.h"
#include "platform/ports.h"

using hosted::ThePc;

uint8_t PortIn(uint16_t port) { return ThePc().ports().In(port); }
void PortOut(uint16_t port, uint8_t value) { ThePc().ports().Out(port, value); }

void ScreenPutPixel(uint16_t offset, uint8_t colour) {
  // Offsets run through the whole 16-bit range, so those past the frame buffer are dropped.
  if (offset < ScreenBytes) ThePc().vga().frame_buffer()[offset] = colour;
}

void ScreenFillPixels(uint16_t offset, uint16_t count, uint8_t colour) {
  if (offset >= ScreenBytes) return;
  // A run is cut at the buffer's end, not wrapped: 50 pixels from ScreenBytes - 10 fill 10. The
  // test above keeps that difference above zero.
  std::fill_n(ThePc().vga().frame_buffer() + offset, std::min<int>(count, ScreenBytes - offset), colour);
}

uint8_t ScreenGetPixel(uint16_t offset) {
  return offset < ScreenBytes ? ThePc().vga().picture().pixels[offset] : 0;
}
