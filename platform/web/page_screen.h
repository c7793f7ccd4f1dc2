// What the page shows and plays of the hosted PC: the newest retrace's picture in the
// graphics mode, the text screen's cells (code page 437 in the 8 x 8 character set)
// otherwise, both as RGBA pixels for a canvas; and the chip's samples for its sound.
#pragma once
#include <stdint.h>

#include <array>
#include <vector>

#include "platform/hosted/devices/observer.h"
#include "platform/hosted/devices/vga.h"
#include "platform/hosted/pc.h"

namespace web {

// The screen as the page draws it: `width` x `height` RGBA pixels, and the rows that
// differ from the image of the serial before (all of them when the size changed).
struct ScreenImage {
  uint32_t serial = 0;  // changes whenever the pixels do
  int32_t width = 0, height = 0;
  const uint32_t* rgba = nullptr;
  int32_t changed_top = 0, changed_bottom = 0;  // rows [top, bottom); empty: none
};

class PageScreen final : public hosted::Observer {
 public:
  explicit PageScreen(hosted::Pc& pc);

  void OnModeSet(uint8_t mode) override;
  void OnRetrace(const hosted::Picture& picture) override;
  void OnFrame(uint64_t frame, int64_t refresh, const hosted::Picture& picture) override;
  uint8_t OnText(const char* text, size_t length) override;
  void OnTextClear() override;
  void OnSamples(const int16_t* samples, size_t count) override;

  // The screen now, drawn again only when it changed since the last call; its serial
  // moves on only when pixels changed.
  const ScreenImage& Image();
  uint64_t retraces() const { return retraces_; }
  uint64_t frames() const { return frames_; }

 private:
  void DrawPicture();
  void DrawText();
  // Puts `rgba` (the new image) in place, noting the rows that changed.
  void Replace(const std::vector<uint32_t>& rgba, int width, int height);

  hosted::Pc& pc_;
  hosted::Picture newest_;     // the picture of the newest retrace
  uint32_t changes_ = 1;       // counts what changed the screen
  uint32_t drawn_changes_ = 0;
  uint64_t retraces_ = 0, frames_ = 0;
  std::vector<uint32_t> rgba_, next_;
  ScreenImage image_;
};

}  // namespace web
