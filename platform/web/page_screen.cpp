#include "platform/web/page_screen.h"

#include "platform/hosted/devices/font8x8.h"
#include "platform/hosted/front/picture_layout.h"
#include "platform/web/page_calls.h"

namespace web {

namespace {

constexpr int kTextColumns = 80;
constexpr int kCellPixels = 8;

// A DAC entry as a canvas pixel: the bytes red, green, blue, alpha in memory.
uint32_t DacToRgba(hosted::DacEntry e) {
  return 0xFF000000u | static_cast<uint32_t>(hosted::DacTo8Bits(e.blue)) << 16 |
         static_cast<uint32_t>(hosted::DacTo8Bits(e.green)) << 8 | hosted::DacTo8Bits(e.red);
}

}  // namespace

PageScreen::PageScreen(hosted::Pc& pc) : pc_(pc) { newest_.mode = pc.vga().mode(); }

void PageScreen::OnModeSet(uint8_t mode) {
  // The mode set clears the screen: black until the next retrace shows the picture.
  newest_.mode = mode;
  newest_.pixels.fill(0);
  ++changes_;
}

void PageScreen::OnRetrace(const hosted::Picture& picture) {
  ++retraces_;
  if (picture.mode != ModeGraphics320x200) return;
  newest_ = picture;
  ++changes_;
}

void PageScreen::OnFrame(uint64_t frame, int64_t /*refresh*/, const hosted::Picture& picture) {
  frames_ = frame;
  PageFrameEnded(static_cast<uint32_t>(frame), picture.pixels.data(),
                 reinterpret_cast<const uint8_t*>(picture.palette.data()));
}

uint8_t PageScreen::OnText(const char* /*text*/, size_t /*length*/) {
  ++changes_;
  return 0;
}

void PageScreen::OnTextClear() { ++changes_; }

void PageScreen::OnSamples(const int16_t* samples, size_t count) { PagePlay(samples, count); }

const ScreenImage& PageScreen::Image() {
  if (drawn_changes_ != changes_) {
    drawn_changes_ = changes_;
    if (newest_.mode == ModeGraphics320x200) {
      DrawPicture();
    } else {
      DrawText();
    }
    ++image_.serial;
    image_.rgba = rgba_.data();
  }
  return image_;
}

void PageScreen::DrawPicture() {
  image_.width = ScreenWidth;
  image_.height = ScreenHeight;
  rgba_.resize(ScreenBytes);
  std::array<uint32_t, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = DacToRgba(newest_.palette[i]);
  for (size_t i = 0; i < ScreenBytes; ++i) rgba_[i] = colours[newest_.pixels[i]];
}

// Each cell in its attribute's colours (foreground in the low four bits, background in
// the next three; blinking is off), from the 16 colours of the text mode's palette; the
// cursor is the cell's two bottom rows in the foreground colour.
void PageScreen::DrawText() {
  const hosted::TextScreen& text = pc_.text();
  const int rows = text.rows();
  image_.width = kTextColumns * kCellPixels;
  image_.height = rows * kCellPixels;
  rgba_.assign(static_cast<size_t>(image_.width) * image_.height, 0);
  const hosted::Palette& palette = hosted::StandardPalette();
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const hosted::TextCell& cell = text.cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
      const uint32_t foreground = DacToRgba(palette[cell.attribute & 0x0F]);
      const uint32_t background = DacToRgba(palette[(cell.attribute >> 4) & 0x07]);
      const bool cursor = row == text.cursor_row() && column == text.cursor_column();
      const auto& glyph = hosted::Glyph(cell.character);
      for (int y = 0; y < kCellPixels; ++y) {
        const uint8_t bits = cursor && y >= kCellPixels - 2 ? 0xFF : glyph[static_cast<size_t>(y)];
        uint32_t* out = rgba_.data() + static_cast<size_t>(row * kCellPixels + y) * image_.width + column * kCellPixels;
        for (int x = 0; x < kCellPixels; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
      }
    }
  }
}

}  // namespace web
