// The music player on a damaged module: any bytes of any length, played for up to 4096
// timer ticks, the level bars drawn anywhere. The player may read only the module's own
// bytes (the rest reads as zero), and write only the chip's registers and the screen.
//
// The player runs on a board of its own here, the few PC services it calls and no more,
// so that a tick costs the player's work only: ports with a chip at 388h whose timer 1
// expires at once (or no chip), a retrace bit that turns at every read, the timer hook
// called by the target, and a screen that checks every pixel's offset.
//
// Input: two bytes of tick count (bit 15: no chip), two of the bars' place, the module.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "platform/fm_player.h"
#include "platform/graphics_screen.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace {

bool g_chip_present = true;
uint8_t g_chip_address = 0;
uint8_t g_chip_status = 0;
uint8_t g_retrace = 0;
InterruptRoutine g_tick = nullptr;
uint8_t g_screen[ScreenBytes];

}  // namespace

uint8_t PortIn(uint16_t port) {
  if (port == PortInputStatus) return g_retrace ^= InputStatusRetrace;
  if (port == 0x388 && g_chip_present) return g_chip_status;
  return 0xFF;
}

void PortOut(uint16_t port, uint8_t value) {
  if (!g_chip_present) return;
  if (port == 0x388) g_chip_address = value;
  if (port == 0x389 && g_chip_address == 0x04) {
    if (value & 0x80) {
      g_chip_status = 0;  // flags reset
    } else if (value & 0x01) {
      g_chip_status = 0xC0;  // timer 1 started: expired, interrupt
    }
  }
}

void HookTimerTick(InterruptRoutine routine) { g_tick = routine; }
void UnhookTimerTick() { g_tick = nullptr; }

void ScreenFillPixels(uint16_t offset, uint16_t count, uint8_t colour) {
  // The player must clip: each run on the screen and within its row.
  if (count == 0 || offset >= ScreenBytes || offset % ScreenWidth + count > ScreenWidth) std::abort();
  for (uint16_t i = 0; i < count; ++i) g_screen[offset + i] = colour;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int ticks = (data[0] | (data[1] & 0x0F) << 8) + 1;
  g_chip_present = (data[1] & 0x80) == 0;
  g_chip_status = 0;
  const int16_t x = static_cast<int16_t>(static_cast<int8_t>(data[2]) * 3);
  const int16_t y = static_cast<int16_t>(static_cast<int8_t>(data[3]) * 2);

  InitMusic(size > 4 ? data + 4 : nullptr, static_cast<uint32_t>(size - 4));
  StartMusic();
  for (int t = 0; t < ticks && g_tick; ++t) {
    g_tick();
    if (t % 64 == 0) DrawLevelBars(x, y, data[1], data[0] & 1);
  }
  for (uint8_t k = 0; k < FmChannels + 1; ++k) {
    const uint8_t level = FmPlayerLevel(k);
    if (level != FmLevelNone && level > 15) std::abort();  // a level is 0-15 or none
  }
  StopMusic();
  return 0;
}
