// I/O ports and the mode 13h frame buffer at A000h.
#include "platform/dos/bios_call.h"
#include "platform/graphics_screen.h"
#include "platform/ports.h"

namespace {
constexpr uint16_t kFrameBufferSegment = 0xA000;
}

uint8_t PortIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void ScreenPutPixel(uint16_t offset, uint8_t colour) {
  if (offset < ScreenBytes) dos::FarWrite8(kFrameBufferSegment, offset, colour);
}

// Unchecked: the level bars, its one caller, clip their runs to the screen.
void ScreenFillPixels(uint16_t offset, uint16_t count, uint8_t colour) {
  dos::FarFill8(kFrameBufferSegment, offset, count, colour);
}

uint8_t ScreenGetPixel(uint16_t offset) {
  return offset < ScreenBytes ? dos::FarRead8(kFrameBufferSegment, offset) : 0;
}
