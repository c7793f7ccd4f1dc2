/*
 * Keeps one RGBA image of the hosted PC's screen and passes the chip's samples on to the page. The
 * observer callbacks do no drawing: they store the newest picture or raise changes_. Image
 * compares that count with drawn_changes_ and, if they differ, has the graphics picture or the
 * text cells drawn into next_. Replace then brings the differing rows into rgba_, which the
 * returned image points to.
 */
#include "platform/web/page_screen.h"

#include <algorithm>

#include "platform/hosted/devices/font8x8.h"
#include "platform/hosted/front/picture_layout.h"
#include "platform/web/page_calls.h"

namespace web {

namespace {

constexpr int kTextColumns = 80;
constexpr int kCellPixels = 8;

// A DAC entry as a canvas pixel: the bytes red, green, blue, alpha in memory.
uint32_t DacToRgba(hosted::DacEntry e) {
  // Red sits in the lowest byte because memory is little-endian: full red is FF0000FFh, stored as
  // FF 00 00 FF.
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
  // Text mode retraces are counted but raise no change, so an idle text screen is not drawn again
  // at each retrace.
  if (picture.mode != ModeGraphics320x200) return;
  newest_ = picture;
  ++changes_;
}

void PageScreen::OnFrame(uint64_t frame, int64_t /*refresh*/, const hosted::Picture& picture) {
  frames_ = frame;
  // The page reads the palette as 768 plain bytes, so the cast needs DacEntry to be exactly three
  // bytes: red, green, blue.
  PageFrameEnded(static_cast<uint32_t>(frame), picture.pixels.data(),
                 reinterpret_cast<const uint8_t*>(picture.palette.data()));
}

uint8_t PageScreen::OnText(const char* /*text*/, size_t /*length*/) {
  // The characters need not be kept, as DrawText reads the cells from pc_.text().
  ++changes_;
  return 0;
}

void PageScreen::OnTextClear() { ++changes_; }

void PageScreen::OnSamples(const int16_t* samples, size_t count) { PagePlay(samples, count); }

const ScreenImage& PageScreen::Image() {
  // The counts start at 1 and 0, so the first call draws. A call without changes returns the
  // previous row range under the same serial, so only a new serial makes the range news.
  if (drawn_changes_ != changes_) {
    drawn_changes_ = changes_;
    if (newest_.mode == ModeGraphics320x200) {
      DrawPicture();
    } else {
      DrawText();
    }
    if (image_.changed_bottom > image_.changed_top) ++image_.serial;
  }
  return image_;
}

void PageScreen::Replace(const std::vector<uint32_t>& rgba, int width, int height) {
  // Rows can be compared only between images of equal size; the first image, coming after 0 x 0,
  // also takes this branch.
  if (width != image_.width || height != image_.height) {
    image_.width = width;
    image_.height = height;
    rgba_ = rgba;
    image_.changed_top = 0;
    image_.changed_bottom = height;
  } else {
    // top == height means that no difference was found yet. The range spans from the first to the
    // last differing row, with equal rows between them included: differences in rows 3 and 10 give
    // [3, 11).
    int top = height, bottom = 0;
    const size_t row_pixels = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
      const size_t at = static_cast<size_t>(y) * row_pixels;
      if (!std::equal(rgba.begin() + static_cast<ptrdiff_t>(at), rgba.begin() + static_cast<ptrdiff_t>(at + row_pixels),
                      rgba_.begin() + static_cast<ptrdiff_t>(at))) {
        std::copy_n(rgba.begin() + static_cast<ptrdiff_t>(at), row_pixels, rgba_.begin() + static_cast<ptrdiff_t>(at));
        if (top == height) top = y;
        bottom = y + 1;
      }
    }
    image_.changed_top = top == height ? 0 : top;
    image_.changed_bottom = bottom;
  }
  // Taking over a larger image can move rgba_'s storage, so the pointer is fetched anew.
  image_.rgba = rgba_.data();
}

void PageScreen::DrawPicture() {
  next_.resize(ScreenBytes);
  std::array<uint32_t, 256> colours;
  // Converting the 256 entries first leaves one lookup per pixel.
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = DacToRgba(newest_.palette[i]);
  for (size_t i = 0; i < ScreenBytes; ++i) next_[i] = colours[newest_.pixels[i]];
  Replace(next_, ScreenWidth, ScreenHeight);
}

// Each cell in its attribute's colours (foreground in the low four bits, background in
// the next three; blinking is off), from the 16 colours of the text mode's palette; the
// cursor is the cell's two bottom rows in the foreground colour.
void PageScreen::DrawText() {
  const hosted::TextScreen& text = pc_.text();
  const int rows = text.rows();
  const int width = kTextColumns * kCellPixels;
  // The height follows the row count: 25 rows give 640 x 200, 50 rows 640 x 400.
  next_.assign(static_cast<size_t>(width) * rows * kCellPixels, 0);
  const hosted::Palette& palette = hosted::StandardPalette();
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const hosted::TextCell& cell = text.cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
      // Attribute 1Eh gives foreground 14 on background 1; 9Eh looks the same, since bit 7 is
      // masked off.
      const uint32_t foreground = DacToRgba(palette[cell.attribute & 0x0F]);
      const uint32_t background = DacToRgba(palette[(cell.attribute >> 4) & 0x07]);
      const bool cursor = row == text.cursor_row() && column == text.cursor_column();
      const auto& glyph = hosted::Glyph(cell.character);
      for (int y = 0; y < kCellPixels; ++y) {
        const uint8_t bits = cursor && y >= kCellPixels - 2 ? 0xFF : glyph[static_cast<size_t>(y)];
        // Row 2, column 5, y 3 starts at pixel (2 * 8 + 3) * 640 + 40 = 12200. Bit 7 of the glyph
        // byte is the leftmost pixel.
        uint32_t* out = next_.data() + static_cast<size_t>(row * kCellPixels + y) * width + column * kCellPixels;
        for (int x = 0; x < kCellPixels; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
      }
    }
  }
  Replace(next_, width, rows * kCellPixels);
}

}  // namespace web
