// How the window shows a picture: the DAC's colours in 8 bits, the 4:3 rectangle in the
// window, the scaling of the 320 x 200 pixels to it (sharp whole multiples, then a
// smooth last step), and the hand-over of pictures from the program's thread to the
// presenting thread.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/hosted/devices/vga.h"

namespace hosted::live {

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

// The largest 4:3 rectangle in a window of this size, centred (black bars beside or
// above and below it).
inline ViewRect LetterboxRect(int window_w, int window_h) {
  if (window_w <= 0 || window_h <= 0) return {};
  ViewRect r;
  if (static_cast<int64_t>(window_w) * kAspectHeight > static_cast<int64_t>(window_h) * kAspectWidth) {
    r.h = window_h;
    r.w = static_cast<int>(static_cast<int64_t>(window_h) * kAspectWidth / kAspectHeight);
  } else {
    r.w = window_w;
    r.h = static_cast<int>(static_cast<int64_t>(window_w) * kAspectHeight / kAspectWidth);
  }
  r.x = (window_w - r.w) / 2;
  r.y = (window_h - r.h) / 2;
  return r;
}

struct ScaleFactors {
  int x = 1, y = 1;
  friend bool operator==(const ScaleFactors&, const ScaleFactors&) = default;
};

// The whole multiples of 320 and 200 nearest to the rectangle the picture fills: the
// pixels are first repeated that many times (sharp edges), and only the last, small step
// to the rectangle's size is filtered.
inline ScaleFactors NearestIntegerFactors(const ViewRect& target) {
  auto nearest = [](int size, int source) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(size) / source)));
  };
  return {nearest(target.w, kPictureWidth), nearest(target.h, kPictureHeight)};
}

// One output column (or row) of the scaled picture: a blend of two source pixels, the
// second weighted `weight` / 256.
struct ScaleTap {
  uint16_t first = 0, second = 0;
  uint16_t weight = 0;
};

// The taps of the two steps in one: the source repeated `factor` times, then resampled
// linearly (pixel centres aligned) to `size`. As the repeated pixels are equal in runs,
// most outputs take one source pixel whole; only those that straddle the edge of a run
// blend two.
inline std::vector<ScaleTap> ScaleTaps(int size, int source, int factor) {
  std::vector<ScaleTap> taps(static_cast<size_t>(std::max(size, 0)));
  const int expanded = source * factor;
  for (int i = 0; i < size; ++i) {
    const double u = (i + 0.5) * expanded / size - 0.5;
    const int at = static_cast<int>(std::floor(u));
    int weight = static_cast<int>(std::lround((u - at) * 256));
    const int a = std::clamp(at, 0, expanded - 1);
    const int b = std::clamp(at + 1, 0, expanded - 1);
    ScaleTap& t = taps[static_cast<size_t>(i)];
    t.first = static_cast<uint16_t>(a / factor);
    t.second = static_cast<uint16_t>(b / factor);
    if (t.first == t.second || weight <= 0) {
      weight = 0;
      t.second = t.first;
    } else if (weight >= 256) {
      weight = 0;
      t.first = t.second;
    }
    t.weight = static_cast<uint16_t>(weight);
  }
  return taps;
}

// a and b blended, b weighted w / 256, channel by channel; alpha opaque.
inline uint32_t BlendArgb(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// The picture scaled to the rectangle's size for a plain, unscaled copy to the window:
// through the colour table, across and down by the taps, into 32-bit pixels with `pitch`
// bytes between rows. The 200 source rows are scaled across once each (`lines_`); an
// output row that takes one source row whole is a copy of its line, one that blends
// two rows blends them at the source's width first and is then scaled across.
class PictureScaler {
 public:
  void Resize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    const ScaleFactors f = NearestIntegerFactors({0, 0, width, height});
    columns_ = ScaleTaps(width, kPictureWidth, f.x);
    rows_ = ScaleTaps(height, kPictureHeight, f.y);
    repeat_ = width == kPictureWidth * f.x ? f.x : 0;  // whole multiple across: no blending there
    lines_.assign(static_cast<size_t>(width) * kPictureHeight, 0);
  }
  int width() const { return width_; }
  int height() const { return height_; }

  void Scale(const uint8_t* pixels, const uint32_t* colours, void* out, int pitch) {
    const size_t w = static_cast<size_t>(width_);
    std::array<uint32_t, kPictureWidth> row{};
    for (int y = 0; y < kPictureHeight; ++y) {
      const uint8_t* src = pixels + y * kPictureWidth;
      for (int x = 0; x < kPictureWidth; ++x) row[x] = colours[src[x]];
      ScaleAcross(row.data(), lines_.data() + static_cast<size_t>(y) * w);
    }
    auto* row_out = static_cast<uint8_t*>(out);
    for (int y = 0; y < height_; ++y, row_out += pitch) {
      const ScaleTap& t = rows_[static_cast<size_t>(y)];
      if (t.weight == 0) {
        std::memcpy(row_out, lines_.data() + t.first * w, w * sizeof(uint32_t));
        continue;
      }
      const uint8_t* a = pixels + t.first * kPictureWidth;
      const uint8_t* b = pixels + t.second * kPictureWidth;
      for (int x = 0; x < kPictureWidth; ++x) row[x] = BlendArgb(colours[a[x]], colours[b[x]], t.weight);
      ScaleAcross(row.data(), reinterpret_cast<uint32_t*>(row_out));
    }
  }

 private:
  void ScaleAcross(const uint32_t* src, uint32_t* out) const {
    if (repeat_ != 0) {
      for (int x = 0; x < kPictureWidth; ++x) {
        for (int i = 0; i < repeat_; ++i) *out++ = src[x];
      }
      return;
    }
    for (const ScaleTap& t : columns_) {
      *out++ = t.weight == 0 ? src[t.first] : BlendArgb(src[t.first], src[t.second], t.weight);
    }
  }

  int width_ = 0, height_ = 0;
  int repeat_ = 0;
  std::vector<ScaleTap> columns_, rows_;
  std::vector<uint32_t> lines_;
};

// One picture as the presenter gets it.
struct ShownPicture {
  uint8_t mode = ModeText80x25;
  int64_t retrace_ns = 0;  // when the retrace began (monotonic clock)
  std::array<uint8_t, ScreenBytes> pixels{};
  std::array<uint32_t, 256> colours{};
};

// Three pictures handed from one writer to one reader without a lock: the writer fills
// its own picture and swaps it with the shared one; the reader swaps its own with the
// shared one when that is newer. Neither ever waits for the other; a picture that the
// reader had no time for is replaced by the next one.
class PictureExchange {
 public:
  ShownPicture& writing() { return pictures_[write_]; }
  // The written picture becomes the newest.
  void Publish() {
    write_ = shared_.exchange(static_cast<uint8_t>(write_ | kNewer), std::memory_order_acq_rel) & kIndex;
  }
  // Takes the newest picture if one came since the last take.
  bool Take() {
    if ((shared_.load(std::memory_order_acquire) & kNewer) == 0) return false;
    read_ = shared_.exchange(read_, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  const ShownPicture& reading() const { return pictures_[read_]; }

 private:
  static constexpr uint8_t kIndex = 3;
  static constexpr uint8_t kNewer = 4;
  std::array<ShownPicture, 3> pictures_{};
  uint8_t write_ = 0;
  uint8_t read_ = 1;
  std::atomic<uint8_t> shared_{2};
};

}  // namespace hosted::live
