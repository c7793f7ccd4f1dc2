// The VGA: the video mode, the mode 13h frame buffer, the DAC, and the input status
// register with the vertical retrace of an emulated 70.086 Hz refresh.
//
//   3C7h-3C9h  the DAC (vga_dac.h)
//   3DAh       read: input status; bit 3 is set during the vertical retrace
#pragma once
#include <stdint.h>

#include <array>

#include "platform/graphics_screen.h"
#include "platform/hosted/devices/observer.h"
#include "platform/hosted/devices/port_bus.h"
#include "platform/hosted/devices/timing.h"
#include "platform/hosted/devices/vga_dac.h"
#include "platform/video_bios.h"

namespace hosted {

// What the display shows: the frame buffer and the DAC at one moment.
struct Picture {
  uint8_t mode = ModeText80x25;
  std::array<uint8_t, ScreenBytes> pixels{};
  Palette palette{};
};

class Vga final : public PortDevice {
 public:
  Vga(Clock& clock, Observers& observers);
  void MapPorts(PortBus& bus);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  uint8_t mode() const { return picture_.mode; }
  bool graphics() const { return picture_.mode == ModeGraphics320x200; }
  // The mode set's part in the VGA: the standard palette and a black frame buffer.
  void SetMode(uint8_t mode);
  uint8_t* frame_buffer() { return picture_.pixels.data(); }
  const Picture& picture() const { return picture_; }
  const Palette& palette() const { return picture_.palette; }
  const VgaDac& dac() const { return dac_; }

 private:
  uint8_t ReadInputStatus();

  Clock& clock_;
  Observers& observers_;
  Picture picture_;
  VgaDac dac_{picture_.palette};
  bool last_status_retrace_ = false;
};

}  // namespace hosted
