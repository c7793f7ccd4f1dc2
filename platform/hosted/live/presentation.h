// How the window shows a picture: the scaling of the 320 x 200 pixels on the CPU to the
// layout that platform/hosted/front/picture_layout.h gives (sharp whole multiples, then
// a smooth last step), and the hand-over of pictures from the program's thread to the
// presenting thread.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/hosted/devices/vga.h"
#include "platform/hosted/front/picture_layout.h"

namespace hosted::live {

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

// The picture scaled on the CPU to the layout's size, into 32-bit pixels with `pitch`
// bytes between rows, for a plain copy to the window.
//
// Only what changed is scaled again. Each source row is looked at in pieces of 8
// pixels; from one refresh to the next the intro changes about one piece in twenty (a
// star moves a pixel, a bar a row). Each output pixel depends on at most 2 x 2 source
// pixels, so a changed piece changes only the outputs that its row and columns feed.
// The 200 source rows, scaled across, are kept (`lines_`); an output row that takes one
// source row whole is a copy of its line, one that blends two rows blends their lines.
// The changed output is reported in rectangles of 8 source rows (the text cells' rows),
// so that a window system is sent a few dozen rectangles, not hundreds of lines.
class PictureScaler {
 public:
  static constexpr int kPiece = 8;
  static constexpr int kPieces = kPictureWidth / kPiece;  // 40 a row
  static constexpr int kBand = 8;
  static constexpr int kBands = kPictureHeight / kBand;  // 25

  void Resize(int width, int height, ScaleFactors factors) {
    if (width == width_ && height == height_ && factors == factors_) return;
    width_ = width;
    height_ = height;
    factors_ = factors;
    columns_ = ScaleTaps(width, kPictureWidth, factors.x);
    rows_ = ScaleTaps(height, kPictureHeight, factors.y);
    repeat_ = width == kPictureWidth * factors.x ? factors.x : 0;  // whole multiple across: no blending there
    lines_.assign(static_cast<size_t>(width) * kPictureHeight, 0);
    SpansOf(columns_, kPiece, column_spans_.data(), kPieces);
    SpansOf(rows_, kBand, band_spans_.data(), kBands);
    Invalidate();
  }
  // The next Update scales the whole picture (the output no longer holds the last one).
  void Invalidate() { have_last_ = false; }

  // Scales what differs from the picture scaled last into `out`, which must still hold
  // that one's output, and adds the output rectangles it changed to `changed`.
  void Update(const uint8_t* pixels, const uint32_t* colours, void* out, int pitch, std::vector<ViewRect>* changed) {
    std::array<uint64_t, kPictureHeight> dirty{};  // per source row, one bit per piece
    const bool all = !have_last_ || std::memcmp(colours, last_colours_.data(), sizeof last_colours_) != 0;
    for (int y = 0; y < kPictureHeight; ++y) {
      if (all) {
        dirty[y] = (uint64_t{1} << kPieces) - 1;
        continue;
      }
      const uint8_t* now = pixels + y * kPictureWidth;
      const uint8_t* was = last_pixels_.data() + y * kPictureWidth;
      for (int t = 0; t < kPieces; ++t) {
        uint64_t a, b;
        std::memcpy(&a, now + t * kPiece, sizeof a);
        std::memcpy(&b, was + t * kPiece, sizeof b);
        if (a != b) dirty[y] |= uint64_t{1} << t;
      }
    }
    std::memcpy(last_pixels_.data(), pixels, last_pixels_.size());
    std::memcpy(last_colours_.data(), colours, sizeof last_colours_);
    have_last_ = true;

    // First the lines of every changed piece, then the output rows, which read one
    // line or blend two.
    for (int y = 0; y < kPictureHeight; ++y) {
      ForEachRun(dirty[y], [&](int x0, int x1) { ScaleAcross(pixels + y * kPictureWidth, colours, y, x0, x1); });
    }
    const size_t w = static_cast<size_t>(width_);
    auto* row_out = static_cast<uint8_t*>(out);
    for (int y = 0; y < height_; ++y, row_out += pitch) {
      const ScaleTap& t = rows_[static_cast<size_t>(y)];
      ForEachRun(dirty[t.first] | dirty[t.second], [&](int x0, int x1) {
        auto* dest = reinterpret_cast<uint32_t*>(row_out) + x0;
        const uint32_t* a = lines_.data() + t.first * w + x0;
        if (t.weight == 0) {
          std::memcpy(dest, a, static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
          return;
        }
        BlendBytes(reinterpret_cast<const uint8_t*>(a),
                   reinterpret_cast<const uint8_t*>(lines_.data() + t.second * w + x0), t.weight,
                   reinterpret_cast<uint8_t*>(dest), static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
      });
    }
    if (!changed) return;
    for (int band = 0; band < kBands; ++band) {
      uint64_t marked = 0;
      for (int y = band * kBand; y < (band + 1) * kBand; ++y) marked |= dirty[y];
      const Span rows = band_spans_[static_cast<size_t>(band)];
      ForEachRun(marked, [&](int x0, int x1) { changed->push_back({x0, rows.begin, x1 - x0, rows.end - rows.begin}); });
    }
  }

  // The whole picture.
  void Scale(const uint8_t* pixels, const uint32_t* colours, void* out, int pitch) {
    Invalidate();
    Update(pixels, colours, out, pitch, nullptr);
  }

 private:
  // The outputs [begin, end) that read a piece's columns (or a band's rows).
  struct Span {
    int begin = 0, end = 0;
  };

  static void SpansOf(const std::vector<ScaleTap>& taps, int size, Span* spans, int count) {
    for (int t = 0; t < count; ++t) spans[t] = {static_cast<int>(taps.size()), 0};
    for (size_t i = 0; i < taps.size(); ++i) {
      for (const uint16_t source : {taps[i].first, taps[i].second}) {
        Span& s = spans[source / size];
        s.begin = std::min(s.begin, static_cast<int>(i));
        s.end = std::max(s.end, static_cast<int>(i) + 1);
      }
    }
  }

  // Calls run(x0, x1) with the output columns of each run of neighbouring marked pieces.
  template <typename Run>
  void ForEachRun(uint64_t marked, Run run) const {
    while (marked != 0) {
      const int first = std::countr_zero(marked);
      const int t = first + std::countr_one(marked >> first);
      marked &= t >= 64 ? 0 : ~uint64_t{0} << t;
      run(column_spans_[static_cast<size_t>(first)].begin, column_spans_[static_cast<size_t>(t - 1)].end);
    }
  }

  // Two rows of pixels blended byte by byte, b weighted w / 256 (opaque stays opaque):
  // sixteen bytes at a time in 16-bit lanes (the products fit: 255 * 256).
  static void BlendBytes(const uint8_t* a, const uint8_t* b, uint16_t w, uint8_t* out, size_t bytes) {
    using Bytes = uint8_t __attribute__((vector_size(16)));
    using Lanes = uint16_t __attribute__((vector_size(32)));
    const auto v = static_cast<uint16_t>(256 - w);
    size_t i = 0;
    for (; i + sizeof(Bytes) <= bytes; i += sizeof(Bytes)) {
      Bytes x, y;
      std::memcpy(&x, a + i, sizeof x);
      std::memcpy(&y, b + i, sizeof y);
      const Lanes sum = __builtin_convertvector(x, Lanes) * v + __builtin_convertvector(y, Lanes) * w;
      const Bytes blended = __builtin_convertvector(sum >> 8, Bytes);
      std::memcpy(out + i, &blended, sizeof blended);
    }
    for (; i < bytes; ++i) out[i] = static_cast<uint8_t>((a[i] * v + b[i] * w) >> 8);
  }

  // Output columns [x0, x1) of source row y into its line.
  void ScaleAcross(const uint8_t* src, const uint32_t* colours, int y, int x0, int x1) {
    uint32_t* line = lines_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    if (repeat_ != 0) {
      // The pieces' column spans begin and end on whole source pixels here.
      for (int sx = x0 / repeat_; sx < x1 / repeat_; ++sx) {
        const uint32_t c = colours[src[sx]];
        for (int i = 0; i < repeat_; ++i) line[sx * repeat_ + i] = c;
      }
      return;
    }
    for (int x = x0; x < x1; ++x) {
      const ScaleTap& t = columns_[static_cast<size_t>(x)];
      line[x] =
          t.weight == 0 ? colours[src[t.first]] : BlendArgb(colours[src[t.first]], colours[src[t.second]], t.weight);
    }
  }

  int width_ = 0, height_ = 0;
  ScaleFactors factors_{0, 0};
  int repeat_ = 0;
  std::vector<ScaleTap> columns_, rows_;
  std::array<Span, kPieces> column_spans_{};
  std::array<Span, kBands> band_spans_{};
  std::vector<uint32_t> lines_;
  bool have_last_ = false;
  std::array<uint8_t, kPictureWidth * kPictureHeight> last_pixels_{};
  std::array<uint32_t, 256> last_colours_{};
};

// One picture as the presenter gets it.
struct ShownPicture {
  uint8_t mode = ModeText80x25;
  int64_t retrace_ns = 0;  // when the retrace began (monotonic clock)
  std::array<uint8_t, ScreenBytes> pixels{};
  Palette palette{};
  std::array<uint32_t, 256> colours{};  // the palette as ARGB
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
