// The VGA: the video mode, the mode 13h frame buffer, the DAC, and the input status
// register with the vertical retrace of an emulated 70.086 Hz refresh.
//
//   3C7h-3C9h  the DAC (vga_dac.h)
//   3DAh       read: input status; bit 3 is set during the vertical retrace
//
// It is also the display: at each vertical retrace the observers see the picture that
// was just scanned out (OnRetrace), and a picture that the program has drawn since the
// last one is a new frame (OnFrame), as a capture card would take it there.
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
  // The mode set's part in the VGA: the standard palette and a black frame buffer. A
  // graphics picture drawn since the last retrace is the display's last frame of the
  // mode: the refresh under way shows it until the mode changes.
  void SetMode(uint8_t mode);
  // The frame buffer to draw into: whatever is written counts as drawn.
  uint8_t* frame_buffer() {
    drawn_ = true;
    return picture_.pixels.data();
  }
  const uint8_t* frame_buffer() const { return picture_.pixels.data(); }
  const Picture& picture() const { return picture_; }
  const Palette& palette() const { return picture_.palette; }
  const VgaDac& dac() const { return dac_; }

  // The display catches up with emulated time: the retraces that it has passed since it
  // last looked show the picture as it is now, in one OnRetrace. The machine's clock
  // calls it after every wait, and so does a read of the input status.
  void Scan();

 private:
  uint8_t ReadInputStatus();
  // Tells the observers of frame `frames_ + 1` when the program has drawn since the last
  // frame: shown in `refresh` (counted from 0, whose retrace begins at kRetraceStartDot).
  void ShowFrameIfDrawn(int64_t refresh);

  Clock& clock_;
  Observers& observers_;
  Picture picture_;
  VgaDac dac_{picture_.palette};
  bool last_status_retrace_ = false;
  int64_t next_retrace_dot_ = kRetraceStartDot;  // the first that the display has not shown
  uint64_t frames_ = 0;
  bool drawn_ = false;                // pixels written since the last frame
  uint64_t dac_entries_at_frame_ = 0;  // the DAC's writes then
};

}  // namespace hosted
