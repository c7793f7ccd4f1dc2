// Where the picture goes on a screen of the host's, the same for every front end (the
// window, the web page): the DAC's colours in 8 bits, the 4:3 rectangle, and the whole
// multiples that the pixels are first repeated by before a smooth last step.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/graphics_screen.h"
#include "platform/hosted/devices/vga_dac.h"

namespace hosted {

constexpr int kPictureWidth = ScreenWidth;
constexpr int kPictureHeight = ScreenHeight;
// The display shows the 320 x 200 pixels on a 4:3 screen: each pixel 1.2 times as tall
// as it is wide.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;

// A 6-bit DAC component in 8 bits: the top bits repeated below, so 63 gives 255.
constexpr uint8_t DacTo8Bits(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// An entry as a 32-bit ARGB pixel, alpha opaque.
constexpr uint32_t DacToArgb(DacEntry e) {
  return 0xFF000000u | static_cast<uint32_t>(DacTo8Bits(e.red)) << 16 |
         static_cast<uint32_t>(DacTo8Bits(e.green)) << 8 | DacTo8Bits(e.blue);
}

struct ViewRect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// The largest rectangle of the shape aspect_w : aspect_h in a window of this size,
// centred (black bars beside or above and below it).
inline ViewRect FitRect(int window_w, int window_h, int aspect_w, int aspect_h) {
  if (window_w <= 0 || window_h <= 0) return {};
  ViewRect r;
  if (static_cast<int64_t>(window_w) * aspect_h > static_cast<int64_t>(window_h) * aspect_w) {
    r.h = window_h;
    r.w = static_cast<int>(static_cast<int64_t>(window_h) * aspect_w / aspect_h);
  } else {
    r.w = window_w;
    r.h = static_cast<int>(static_cast<int64_t>(window_w) * aspect_h / aspect_w);
  }
  r.x = (window_w - r.w) / 2;
  r.y = (window_h - r.h) / 2;
  return r;
}

// The largest 4:3 rectangle in the window.
inline ViewRect LetterboxRect(int window_w, int window_h) {
  return FitRect(window_w, window_h, kAspectWidth, kAspectHeight);
}

struct ScaleFactors {
  int x = 1, y = 1;
  friend bool operator==(const ScaleFactors&, const ScaleFactors&) = default;
};

// The whole multiples of the picture's size (320 x 200 unless given) nearest to the
// rectangle it fills: the pixels are first repeated that many times (sharp edges), and
// only the last, small step to the rectangle's size is filtered.
inline ScaleFactors NearestIntegerFactors(const ViewRect& target, int source_w = kPictureWidth,
                                          int source_h = kPictureHeight) {
  auto nearest = [](int size, int source) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(size) / source)));
  };
  return {nearest(target.w, source_w), nearest(target.h, source_h)};
}

// How the 320 x 200 pixels fill the window.
enum class Scaling : uint8_t {
  kSharp,    // the display's 4:3 shape: whole multiples, then a smooth last step
  kInteger,  // whole multiples only, near the 4:3 shape, black borders, no filtering
  kSquare,   // square pixels (a 16:10 picture): whole multiples, then a smooth last step
};

// Where the picture goes in the window, and the whole multiples it is first repeated by.
struct Layout {
  ViewRect view;
  ScaleFactors factors;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// Whole multiples only: the tallest picture that fits with pixels between 0.96 and 1.5
// times as tall as wide, across the multiple that brings them nearest to the display's
// 1.2 (5 x 6 gives it exactly). A window too small for the picture itself gets the
// sharp 4:3 layout.
inline Layout IntegerLayout(int window_w, int window_h) {
  const int most_x = window_w / kPictureWidth, most_y = window_h / kPictureHeight;
  ScaleFactors best{0, 0};
  for (int fy = most_y; fy >= 1 && best.x == 0; --fy) {
    for (int fx = 1; fx <= most_x; ++fx) {
      if (24 * fx > 25 * fy || 2 * fy > 3 * fx) continue;  // 0.96 <= fy / fx <= 1.5
      // |fy / fx - 1.2| against the best's, without division.
      if (best.x == 0 || std::abs(6 * fx - 5 * fy) * best.x < std::abs(6 * best.x - 5 * best.y) * fx) best = {fx, fy};
    }
  }
  if (best.x == 0) {
    const ViewRect view = LetterboxRect(window_w, window_h);
    return {view, NearestIntegerFactors(view)};
  }
  const int w = kPictureWidth * best.x, h = kPictureHeight * best.y;
  return {{(window_w - w) / 2, (window_h - h) / 2, w, h}, best};
}

inline Layout LayoutFor(Scaling scaling, int window_w, int window_h) {
  if (scaling == Scaling::kInteger) return IntegerLayout(window_w, window_h);
  const ViewRect view = scaling == Scaling::kSquare ? FitRect(window_w, window_h, kPictureWidth, kPictureHeight)
                                                    : LetterboxRect(window_w, window_h);
  return {view, NearestIntegerFactors(view)};
}

}  // namespace hosted
