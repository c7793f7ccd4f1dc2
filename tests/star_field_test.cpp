// The star field: exact pixels and colours of the star pass, the order of clearing and
// drawing, the Float48 narrowing, the integer conversion, the lookups and the cloud.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "adintro/star_field.h"
#include "support/extended_reference.h"
#include "support/installed_pc.h"

namespace {

constexpr uint8_t kModeGraphics = 0x13;
constexpr int kWidth = 320;
constexpr int kPixels = 64000;

struct Pixel {
  int column;
  int row;
  uint8_t colour;
};

class StarPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.pc().SetMode(kModeGraphics);
    ResetStarView();
  }

  uint8_t* screen() { return machine_.pc().vga().frame_buffer(); }
  void Fill(uint8_t colour) { std::fill_n(screen(), kPixels, colour); }
  void Paint(int column, int row, uint8_t colour) { screen()[row * kWidth + column] = colour; }
  static void SetAngles(uint8_t x, uint8_t y, uint8_t z) {
    AngleX = x;
    AngleY = y;
    AngleZ = z;
  }
  static void PlaceAll(StarPoint point) { std::fill(std::begin(Stars), std::end(Stars), point); }

  // Whether the screen shows exactly these pixels, and the background everywhere else.
  ::testing::AssertionResult Shows(uint8_t background, const std::vector<Pixel>& pixels) {
    std::vector<uint8_t> expected(kPixels, background);
    for (const Pixel& p : pixels) expected[p.row * kWidth + p.column] = p.colour;
    for (int offset = 0; offset < kPixels; ++offset) {
      if (screen()[offset] != expected[offset]) {
        return ::testing::AssertionFailure()
               << "column " << offset % kWidth << ", row " << offset / kWidth << " shows "
               << int{screen()[offset]} << ", expected " << int{expected[offset]};
      }
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult NothingCleared() {
    const uint8_t* begin = screen();
    const uint8_t* zero = std::find(begin, begin + kPixels, 0);
    if (zero == begin + kPixels) return ::testing::AssertionSuccess();
    const auto offset = zero - begin;
    return ::testing::AssertionFailure()
           << "column " << offset % kWidth << ", row " << offset / kWidth << " was cleared";
  }

  testing_support::InstalledPc machine_;
};

// One point (all 256 of them at the same place) and one pass from a fresh view: the
// position it remembers and the pixel it draws, if any.
struct SinglePointCase {
  const char* what;
  uint8_t angle_x, angle_y, angle_z;
  StarPoint point;
  int16_t sx, sy;
  std::optional<Pixel> drawn;
};

const SinglePointCase kSinglePointCases[] = {
    // All angles 0: the turns cancel and the rotated point is the stored point.
    {"the origin: centre, white", 0, 0, 0, {0, 0, 0}, 0, 0, Pixel{160, 100, 31}},
    {"depth 0 keeps the model size", 0, 0, 0, {100, 0, 0}, 100, 0, Pixel{260, 100, 31}},
    {"quotient 4.5 rounds to even 4; depth -50: grey 24", 0, 0, 0, {6, 0, -50}, 4, 0,
     Pixel{164, 100, 24}},
    {"the far corner: colour 13 clamps to 16", 0, 0, 0, {-125, -125, -125}, -68, -68,
     Pixel{92, 32, 16}},
    {"row -20 fails the screen test, still remembered", 0, 0, 0, {50, -40, 100}, 150, -120,
     std::nullopt},
    {"depth -112: grey level -16, colour 15 clamps to 16", 0, 0, 0, {0, 0, -112}, 0, 0,
     Pixel{160, 100, 16}},
    {"behind the viewer: through the centre, mirrored", 0, 0, 0, {10, 0, 200}, -30, 0,
     Pixel{130, 100, 31}},

    // The screen edges.
    {"sx -160: column 0", 0, 0, 0, {-160, 0, 0}, -160, 0, Pixel{0, 100, 31}},
    {"sx 159: column 319", 0, 0, 0, {159, 0, 0}, 159, 0, Pixel{319, 100, 31}},
    {"sx 160: off the right edge", 0, 0, 0, {160, 0, 0}, 160, 0, std::nullopt},
    {"sx -161: off the left edge", 0, 0, 0, {-161, 0, 0}, -161, 0, std::nullopt},
    {"sy -100: row 0", 0, 0, 0, {0, -100, 0}, 0, -100, Pixel{160, 0, 31}},
    {"sy 99: row 199", 0, 0, 0, {0, 99, 0}, 0, 99, Pixel{160, 199, 31}},
    {"sy 100: off the bottom", 0, 0, 0, {0, 100, 0}, 0, 100, std::nullopt},
    {"sy -101: off the top", 0, 0, 0, {0, -101, 0}, 0, -101, std::nullopt},

    // The screen coordinate is the low 16 bits of the 32-bit integer.
    {"quotient 65550 wraps to sx 14", 0, 0, 0, {437, 0, 149}, 14, 0, Pixel{174, 100, 31}},
    {"quotient -65550 wraps to sx -14", 0, 0, 0, {-437, 0, 149}, -14, 0, Pixel{146, 100, 31}},

    // Depth 150 exactly: no quotient; a position that fails the screen test.
    {"depth 150 off the axis (x / 0)", 0, 0, 0, {10, 0, 150}, Unprojectable, Unprojectable,
     std::nullopt},
    {"depth 150 on the axis (0 / 0)", 0, 0, 0, {0, 0, 150}, Unprojectable, Unprojectable,
     std::nullopt},
    {"depth 150 exactly after turning", 41, 41, 174, {-75, -94, 124}, Unprojectable,
     Unprojectable, std::nullopt},
    // Depth 150 - 2^-32: both quotients lie far beyond the 32-bit range (the x87 would
    // give the integer indefinite, whose low 16 bits would put the point at the centre).
    {"depth a hair from 150", 50, 50, 156, {-24, -118, 96}, Unprojectable, Unprojectable,
     std::nullopt},

    // Turned.
    {"(63, 63, 130): rotates to (-50, 20, 3)", 63, 63, 130, {20, 0, 50}, -51, 20,
     Pixel{109, 120, 31}},
    {"(10, 10, 236): depth 5.4, colour 32 clamps to 31", 10, 10, 236, {100, -50, 30}, 121, 1,
     Pixel{281, 101, 31}},
    {"(100, 100, 56): depth -77.1, grey 20", 100, 100, 56, {-80, 60, -20}, 45, -7,
     Pixel{205, 93, 20}},

    // Cases where the quotient or the depth lies within rounding of a half, so the
    // pixel depends on narrowing exactly where the stored values are narrowed.
    // Extended precision without narrowing, double precision throughout, narrowing with
    // halves to even, narrowing the quotient as well, or lookups divided in single
    // precision: each gives row 72 here.
    {"sy a hair beyond -26.5", 26, 26, 204, {-32, -29, -48}, 7, -27, Pixel{167, 73, 24}},
    // Without narrowing, in double precision, or with a narrowed quotient: row 198.
    {"sy a hair below 97.5", 98, 98, 60, {69, 6, 57}, 10, 97, Pixel{170, 197, 31}},
    // Leaving x1, y1 or yr unnarrowed gives row 116 here, and leaving x1 or xr
    // unnarrowed gives column 98 in the next case.
    {"(8, 8, 240): sy a hair from a half", 8, 8, 240, {-55, 38, -64}, -58, 17,
     Pixel{102, 117, 24}},
    {"(8, 8, 240): sx a hair from a half", 8, 8, 240, {-75, -19, -10}, -63, -44,
     Pixel{97, 56, 30}},
    // The depth narrows to exactly -10.5 (-1.5 grey levels, ties to even: -2); narrowing
    // with halves to even leaves it a hair nearer and gives grey 30.
    {"depth exactly -10.5: grey 29", 8, 8, 240, {0, -4, -10}, 0, -2, Pixel{160, 98, 29}},
    // The depth narrows to exactly -45.5: -6.5 grey levels go to the even -6 (halves away
    // from zero would give grey 24).
    {"depth exactly -45.5: grey 25", 4, 4, 248, {-20, 99, -58}, -32, 75, Pixel{128, 175, 25}},
};

TEST_F(StarPassTest, OnePointRemembersAndDrawsItsExactPixel) {
  for (const SinglePointCase& c : kSinglePointCases) {
    SCOPED_TRACE(c.what);
    machine_.pc().SetMode(kModeGraphics);
    ResetStarView();
    SetAngles(c.angle_x, c.angle_y, c.angle_z);
    PlaceAll(c.point);

    DrawStarFrame();

    for (int i = 0; i < StarCount; ++i) {
      ASSERT_TRUE(LastRemembered[i]) << "point " << i;
      ASSERT_EQ(LastX[i], c.sx) << "point " << i;
      ASSERT_EQ(LastY[i], c.sy) << "point " << i;
    }
    EXPECT_TRUE(Shows(0, c.drawn ? std::vector<Pixel>{*c.drawn} : std::vector<Pixel>{}));
  }
}

TEST_F(StarPassTest, NothingIsClearedInTheFirstPass) {
  GenerateStars();
  DrawStarFrame();  // leaves remembered positions all over the screen

  ResetStarView();
  EXPECT_EQ(AngleX, 0);
  EXPECT_EQ(AngleY, 0);
  EXPECT_EQ(AngleZ, 0);
  Fill(7);
  DrawStarFrame();

  EXPECT_TRUE(NothingCleared());
  EXPECT_GT(std::count_if(screen(), screen() + kPixels, [](uint8_t p) { return p != 7; }), 100);
}

// A remembered position that fails the screen test clears nothing in the next pass,
// whether the point went off an edge or could not be projected at all.
TEST_F(StarPassTest, PositionOffTheScreenClearsNothingInTheNextPass) {
  const StarPoint kOffScreen[] = {{50, -40, 100}, {160, 0, 0}, {0, -101, 0}, {10, 0, 150}};
  for (const StarPoint& point : kOffScreen) {
    SCOPED_TRACE(::testing::Message() << "point (" << point.x << ", " << point.y << ", "
                                      << point.z << ")");
    ResetStarView();
    PlaceAll(point);
    DrawStarFrame();
    Fill(7);
    SetAngles(0, 0, 0);
    DrawStarFrame();
    EXPECT_TRUE(NothingCleared());
  }
}

// The old pixel is cleared whatever covers it now (a banner cell, say), and only it.
TEST_F(StarPassTest, RememberedPixelIsClearedWhateverItShows) {
  PlaceAll({100, 0, 0});
  DrawStarFrame();
  ASSERT_TRUE(Shows(0, {{260, 100, 31}}));

  Fill(77);
  SetAngles(0, 0, 0);
  DrawStarFrame();  // z is now 10: sx = 1500 / 14 = 107.1

  EXPECT_TRUE(Shows(77, {{260, 100, 0}, {267, 100, 31}}));
}

// Point 0 moves onto the pixel that points 1..255 drew in the previous pass; point 1
// clears that pixel after point 0 has drawn there, so point 0 is missing from the screen.
TEST_F(StarPassTest, LaterPointClearsAPixelThatAnEarlierPointJustDrew) {
  PlaceAll({30, 0, 0});
  Stars[0] = {30, 0, -10};

  DrawStarFrame();  // point 0: 4500 / 160 = 28.1, depth -10; the others: 30, depth 0
  ASSERT_TRUE(Shows(0, {{188, 100, 30}, {190, 100, 31}}));

  SetAngles(0, 0, 0);
  DrawStarFrame();  // point 0: 30; the others: 4500 / 140 = 32.1

  EXPECT_TRUE(Shows(0, {{192, 100, 31}}));
}

TEST_F(StarPassTest, DepthAdvancesByTenAndWrapsPastTheNearFace) {
  struct Row {
    int16_t start, after_one, after_two;
  };
  const Row kRows[] = {
      {115, 125, -125},   // exactly 125 stays for a pass
      {116, -125, -115},  // 126 is past the near face
      {124, -125, -115},
      {-125, -115, -105},
  };
  PlaceAll({0, 1000, 0});
  for (int i = 0; i < 4; ++i) Stars[i] = {-3, 7, kRows[i].start};

  DrawStarFrame();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Stars[i].z, kRows[i].after_one) << "row " << i;
  DrawStarFrame();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Stars[i].z, kRows[i].after_two) << "row " << i;
    EXPECT_EQ(Stars[i].x, -3);
    EXPECT_EQ(Stars[i].y, 7);
  }
}

TEST_F(StarPassTest, AnglesStepAfterThePass) {
  struct Row {
    uint8_t x, y, z, next_x, next_y, next_z;
  };
  const Row kRows[] = {
      {0, 0, 0, 1, 1, 254},
      {255, 255, 2, 0, 0, 0},
      {10, 10, 236, 11, 11, 234},
      {0, 0, 1, 1, 1, 255},
  };
  for (const Row& row : kRows) {
    SetAngles(row.x, row.y, row.z);
    DrawStarFrame();
    EXPECT_EQ(AngleX, row.next_x);
    EXPECT_EQ(AngleY, row.next_y);
    EXPECT_EQ(AngleZ, row.next_z);
  }
}

// ---- Float48 ---------------------------------------------------------------------------

using extended_reference::Format;
using extended_reference::Real;
using extended_reference::SameBits;

constexpr uint64_t kIntegerBit = ExtendedIntegerBit;

ExtendedBits Narrowed(ExtendedBits value) {
  return ExtendedBitsOf(NarrowToFloat48(ExtendedFromBits(value)));
}

// The significands are written with the 40 kept bits apart from the 24 dropped ones.
TEST(Float48Test, NarrowingRoundsTo40BitsHalvesAwayFromZero) {
  const ExtendedBits infinity = {ExtendedExponentMask, kIntegerBit};
  const ExtendedBits negative_infinity = {0xFFFF, kIntegerBit};
  struct Row {
    const char* what;
    ExtendedBits value, narrowed;
  };
  const Row kRows[] = {
      {"exact 40 bits stay", Real(0x8000000001'000000, 0), Real(0x8000000001'000000, 0)},
      {"150 stays", Real(0x9600000000'000000, 7), Real(0x9600000000'000000, 7)},
      {"zero stays", {0, 0}, {0, 0}},
      {"a negative zero is zero", {ExtendedSign, 0}, {0, 0}},
      {"a half goes up (even would go down)", Real(0x8000000000'800000, 0),
       Real(0x8000000001'000000, 0)},
      {"a negative half goes down", Real(0x8000000000'800000, 0, true),
       Real(0x8000000001'000000, 0, true)},
      {"just under a half goes down", Real(0x8000000000'7FFFFF, 0), Real(0x8000000000'000000, 0)},
      {"just over a half goes up", Real(0x8000000000'800001, 0), Real(0x8000000001'000000, 0)},
      {"an odd last bit and a half", Real(0x8000000001'800000, 0), Real(0x8000000002'000000, 0)},
      {"all 40 bits set and a half carry into the exponent", Real(0xFFFFFFFFFF'800000, 0),
       Real(0x8000000000'000000, 1)},
      {"negative carry", Real(0xFFFFFFFFFF'800000, 0, true), Real(0x8000000000'000000, 1, true)},
      {"the largest significand below 2 stays", Real(0xFFFFFFFFFF'000000, 0),
       Real(0xFFFFFFFFFF'000000, 0)},
      {"the smallest Float48 stays", Real(kIntegerBit, -128), Real(kIntegerBit, -128)},
      {"below the smallest is zero", Real(kIntegerBit, -129), {0, 0}},
      {"a carry lifts a value into range", Real(0xFFFFFFFFFF'800000, -129), Real(kIntegerBit, -128)},
      {"a denormal is zero", {0, 0x7FFFFFFFFF'800000}, {0, 0}},
      {"the largest Float48 stays", Real(0xFFFFFFFFFF'000000, 126), Real(0xFFFFFFFFFF'000000, 126)},
      {"a carry beyond the largest overflows", Real(0xFFFFFFFFFF'800000, 126), infinity},
      {"beyond the largest overflows", Real(kIntegerBit, 127), infinity},
      {"negative overflow", Real(kIntegerBit, 127, true), negative_infinity},
      {"infinity stays", negative_infinity, negative_infinity},
      {"a NaN stays", {0xFFFF, 0xC000000000000000}, {0xFFFF, 0xC000000000000000}},
  };
  extended_reference::Mpfr mpfr;
  for (const Row& row : kRows) {
    const ExtendedBits narrowed = Narrowed(row.value);
    EXPECT_TRUE(SameBits(narrowed, row.narrowed))
        << row.what << ": " << Format(narrowed) << ", expected " << Format(row.narrowed);
    EXPECT_TRUE(SameBits(mpfr.NarrowToFloat48(row.value), row.narrowed)) << row.what << " (MPFR)";
  }
}

// Extended values across the star field's magnitudes and well beyond, with the dropped
// 24 bits often set to an exact half or its neighbours, against MPFR's rounding.
TEST(Float48Test, NarrowingAgreesWithMpfrOnManyValues) {
  extended_reference::Mpfr mpfr;
  std::mt19937_64 random(20240601);
  const uint64_t kDroppedHalf = uint64_t{1} << 23;
  for (int i = 0; i < 200000; ++i) {
    uint64_t significand = random() | kIntegerBit;
    switch (i % 4) {
      case 0: significand = (significand & ~uint64_t{0xFFFFFF}) | kDroppedHalf; break;
      case 1: significand = (significand & ~uint64_t{0xFFFFFF}) | (kDroppedHalf - 1); break;
      case 2: significand |= 0xFFFFFFFFFF000000u | kDroppedHalf; break;  // carries out
      default: break;
    }
    const int exponent = static_cast<int>(random() % 260) - 130;  // the Float48 range's edges
    const ExtendedBits value = Real(significand, exponent, (random() & 1) != 0);
    ASSERT_TRUE(SameBits(Narrowed(value), mpfr.NarrowToFloat48(value)))
        << Format(value) << ": " << Format(Narrowed(value)) << ", MPFR "
        << Format(mpfr.NarrowToFloat48(value));
  }
}

// ---- lookups and the sine table -------------------------------------------------------

// Each lookup is the table entry divided by 100 in extended precision, narrowed.
TEST(LookupTest, CosineIsTheSineTableOffsetBy192Modulo255) {
  extended_reference::Mpfr mpfr;
  auto value = [&](const char* text) { return mpfr.NarrowToFloat48(mpfr.Parse(text)); };
  struct Row {
    uint8_t angle;
    const char* sine;
    const char* cosine;
  };
  const Row kRows[] = {
      {0, "0", "-1"},
      {1, "0.02", "-1"},
      {5, "0.12", "-0.99"},
      {63, "1", "0"},
      {127, "0.01", "1"},
      {191, "-1", "-0.01"},
      {255, "0", "-1"},  // the same as angle 0
  };
  for (const Row& row : kRows) {
    const ExtendedBits sine = ExtendedBitsOf(SinLookup(row.angle));
    const ExtendedBits cosine = ExtendedBitsOf(CosLookup(row.angle));
    EXPECT_TRUE(SameBits(sine, value(row.sine))) << "angle " << int{row.angle} << ": " << Format(sine);
    EXPECT_TRUE(SameBits(cosine, value(row.cosine)))
        << "angle " << int{row.angle} << ": " << Format(cosine);
  }
}

TEST(LookupTest, SineTableIsTheRoundedSine) {
  for (int i = 0; i < 256; ++i) {
    const double exact = 100.0 * std::sin(2.0 * 3.14159265358979323846 * i / 255.0);
    EXPECT_EQ(SineTable[i], static_cast<int16_t>(std::lround(exact))) << "entry " << i;
  }
  EXPECT_EQ(SineTable[1], 2);
  for (int i = 60; i <= 67; ++i) EXPECT_EQ(SineTable[i], 100) << "entry " << i;
  EXPECT_EQ(SineTable[127], 1);
  EXPECT_EQ(SineTable[128], -1);
  for (int i = 188; i <= 195; ++i) EXPECT_EQ(SineTable[i], -100) << "entry " << i;
  EXPECT_EQ(SineTable[254], -2);
  EXPECT_EQ(SineTable[255], 0);
}

// ---- the cloud -------------------------------------------------------------------------

std::array<StarPoint, StarCount> CloudAt(uint32_t time_of_day_hundredths) {
  hosted::VirtualPcOptions options;
  options.time_of_day_hundredths = time_of_day_hundredths;
  {
    const testing_support::InstalledPc machine(options);
    GenerateStars();
  }
  std::array<StarPoint, StarCount> cloud;
  std::copy(std::begin(Stars), std::end(Stars), cloud.begin());
  return cloud;
}

bool SameCloud(const std::array<StarPoint, StarCount>& a,
               const std::array<StarPoint, StarCount>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), [](const StarPoint& p, const StarPoint& q) {
    return p.x == q.x && p.y == q.y && p.z == q.z;
  });
}

TEST(GenerateStarsTest, TheTimeOfDaySeedsTheCloud) {
  const uint32_t kTime = ((13 * 60 + 37) * 60 + 5) * 100 + 42;
  EXPECT_TRUE(SameCloud(CloudAt(kTime), CloudAt(kTime)));
  EXPECT_FALSE(SameCloud(CloudAt(kTime), CloudAt(kTime + 1)));           // a hundredth later
  EXPECT_FALSE(SameCloud(CloudAt(kTime), CloudAt(kTime + 60 * 60 * 100)));  // an hour later
}

// Every coordinate is one of the 250 values -125..124, each about equally often.
TEST(GenerateStarsTest, CoordinatesAreUniformFromMinus125To124) {
  std::array<int, 250> counts{};
  int draws = 0;
  for (uint32_t seed = 0; seed < 8640000; seed += 432000) {  // every 72 minutes of a day
    for (const StarPoint& star : CloudAt(seed)) {
      for (int16_t value : {star.x, star.y, star.z}) {
        ASSERT_GE(value, -125);
        ASSERT_LE(value, 124);
        ++counts[value + 125];
        ++draws;
      }
    }
  }
  const double expected = draws / 250.0;
  double chi_square = 0;
  for (int i = 0; i < 250; ++i) {
    EXPECT_GT(counts[i], 0) << "value " << i - 125 << " never drawn";
    chi_square += (counts[i] - expected) * (counts[i] - expected) / expected;
  }
  // 249 degrees of freedom: 400 lies far out in the tail (p below 1e-8).
  EXPECT_LT(chi_square, 400.0);
}

}  // namespace
