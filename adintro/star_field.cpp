#include "adintro/star_field.h"

#include "platform/dos_services.h"
#include "platform/graphics_screen.h"

StarPoint Stars[StarCount];

const int16_t SineTable[256] = {
    /*   0 */   0,   2,   5,   7,  10,  12,  15,  17,  20,  22,  24,  27,  29,  31,  34,  36,
    /*  16 */  38,  41,  43,  45,  47,  49,  52,  54,  56,  58,  60,  62,  64,  66,  67,  69,
    /*  32 */  71,  73,  74,  76,  78,  79,  81,  82,  83,  85,  86,  87,  88,  90,  91,  92,
    /*  48 */  93,  93,  94,  95,  96,  97,  97,  98,  98,  99,  99,  99, 100, 100, 100, 100,
    /*  64 */ 100, 100, 100, 100,  99,  99,  99,  98,  98,  97,  97,  96,  95,  95,  94,  93,
    /*  80 */  92,  91,  90,  89,  88,  87,  85,  84,  83,  81,  80,  78,  77,  75,  73,  72,
    /*  96 */  70,  68,  66,  65,  63,  61,  59,  57,  55,  53,  51,  48,  46,  44,  42,  40,
    /* 112 */  37,  35,  33,  30,  28,  26,  23,  21,  18,  16,  14,  11,   9,   6,   4,   1,
    /* 128 */  -1,  -4,  -6,  -9, -11, -14, -16, -18, -21, -23, -26, -28, -30, -33, -35, -37,
    /* 144 */ -40, -42, -44, -46, -48, -51, -53, -55, -57, -59, -61, -63, -65, -66, -68, -70,
    /* 160 */ -72, -73, -75, -77, -78, -80, -81, -83, -84, -85, -87, -88, -89, -90, -91, -92,
    /* 176 */ -93, -94, -95, -95, -96, -97, -97, -98, -98, -99, -99, -99,-100,-100,-100,-100,
    /* 192 */-100,-100,-100,-100, -99, -99, -99, -98, -98, -97, -97, -96, -95, -94, -93, -93,
    /* 208 */ -92, -91, -90, -88, -87, -86, -85, -83, -82, -81, -79, -78, -76, -74, -73, -71,
    /* 224 */ -69, -67, -66, -64, -62, -60, -58, -56, -54, -52, -49, -47, -45, -43, -41, -38,
    /* 240 */ -36, -34, -31, -29, -27, -24, -22, -20, -17, -15, -12, -10,  -7,  -5,  -2,   0,
};

uint8_t AngleX;
uint8_t AngleY;
uint8_t AngleZ;

int16_t LastX[StarCount];
int16_t LastY[StarCount];
bool LastRemembered[StarCount];

namespace {

// Float48 keeps the top 40 of the 64 significand bits; exponents 2^-128..2^126.
constexpr int DroppedBits = 64 - 40;
constexpr uint64_t DroppedMask = (uint64_t{1} << DroppedBits) - 1;
constexpr uint64_t DroppedHalf = uint64_t{1} << (DroppedBits - 1);
constexpr int Float48MinExponent = 1 - 129;
constexpr int Float48MaxExponent = 255 - 129;

// The viewer, in rotated space; the picture plane is depth 0.
constexpr Float48 EyeX = ExtendedReal(int16_t{0});
constexpr Float48 EyeY = ExtendedReal(int16_t{0});
constexpr Float48 EyeZ = ExtendedReal(int16_t{150});

// Single-precision constants, used in extended arithmetic.
constexpr float LookupDivisor = 100.0f;  // a SineTable entry to -1..1
constexpr float DepthDivisor = 7.0f;     // depth units per grey level

// The depth colours: the default palette's grey ramp.
constexpr uint8_t DarkestGrey = 16;
constexpr uint8_t White = 31;
constexpr uint8_t Background = 0;

constexpr int16_t StepZ = 10;
constexpr int16_t NearFaceZ = 125;
constexpr int16_t FarFaceZ = -125;

constexpr int16_t CentreColumn = ScreenWidth / 2;
constexpr int16_t CentreRow = ScreenHeight / 2;

// ---- the pseudo-random generator -------------------------------------------------------
//
// A 32-bit linear congruential generator (multiplier 1664525, increment 1013904223: full
// period from any seed). Its low bits are weak, so only the upper 16 bits are used.
uint32_t RandomState;

void SeedRandom(uint32_t seed) { RandomState = seed; }

uint16_t NextRandom16() {
  RandomState = RandomState * 1664525u + 1013904223u;
  return static_cast<uint16_t>(RandomState >> 16);
}

// Uniform in 0..249: the draws at or above the largest multiple of 250 below 65536
// (65500) are thrown away, so every remainder is equally likely.
constexpr uint16_t CoordinateValues = 250;
constexpr uint16_t RandomLimit = 65536 - 65536 % CoordinateValues;

int16_t RandomCoordinate() {
  uint16_t draw;
  do {
    draw = NextRandom16();
  } while (draw >= RandomLimit);
  return static_cast<int16_t>(draw % CoordinateValues - 125);
}

// ---- the star pass ---------------------------------------------------------------------

// The six lookups of a pass: they depend only on the angles.
struct Turn {
  Float48 sin_x, cos_x, sin_y, cos_y, sin_z, cos_z;
};

struct RotatedPoint {
  Float48 x, y, z;  // z is the depth
};

// Turns about y, then z, then x. In each step both products are formed, then added or
// subtracted, and the result is narrowed before any later step uses it.
RotatedPoint Rotate(const StarPoint& point, const Turn& turn) {
  const ExtendedReal x(point.x);
  const ExtendedReal y(point.y);
  const ExtendedReal z(point.z);
  const Float48 x1 = NarrowToFloat48(turn.cos_y * x - turn.sin_y * z);
  const Float48 z1 = NarrowToFloat48(turn.sin_y * x + turn.cos_y * z);
  const Float48 xr = NarrowToFloat48(turn.cos_z * x1 + turn.sin_z * y);
  const Float48 y1 = NarrowToFloat48(turn.cos_z * y - turn.sin_z * x1);
  const Float48 zr = NarrowToFloat48(turn.cos_x * z1 - turn.sin_x * y1);
  const Float48 yr = NarrowToFloat48(turn.sin_x * z1 + turn.cos_x * y1);
  return {xr, yr, zr};
}

// Perspective from the eye, in extended precision and not narrowed: the two products,
// their difference, the divisor, the quotient. The quotient's 32-bit integer, cut to its
// low 16 bits, is the screen coordinate (so a far-off quotient can wrap onto the screen).
int16_t Project(Float48 eye, Float48 coordinate, Float48 depth) {
  const ExtendedReal quotient = (eye * depth - coordinate * EyeZ) / (depth - EyeZ);
  if (!FitsInt32(quotient)) return Unprojectable;
  return static_cast<int16_t>(static_cast<uint16_t>(ConvertToInt32(quotient)));
}

// The screen test and the pixel address, shared by clearing and drawing: the column and
// row in 16-bit arithmetic, compared unsigned, so anything left of or above the screen
// fails as well.
bool ScreenOffset(int16_t sx, int16_t sy, uint16_t* offset) {
  const uint16_t column = static_cast<uint16_t>(sx + CentreColumn);
  const uint16_t row = static_cast<uint16_t>(sy + CentreRow);
  if (column >= ScreenWidth || row >= ScreenHeight) return false;
  *offset = static_cast<uint16_t>(row * ScreenWidth + column);
  return true;
}

// Near points bright, far points dark: one grey level per 7 units of depth, white from
// depth -3.5 on, black below -101.5.
uint8_t DepthColour(Float48 depth) {
  const int32_t level = ConvertToInt32(depth / ExtendedReal(DepthDivisor));
  if (level > 0) return White;
  if (level < DarkestGrey - White) return DarkestGrey;
  return static_cast<uint8_t>(White + level);
}

void ClearOldPixel(int index) {
  uint16_t offset;
  if (LastRemembered[index] && ScreenOffset(LastX[index], LastY[index], &offset)) {
    ScreenPutPixel(offset, Background);
  }
}

// 10 units toward the viewer; past the near face back to the far face. A z of exactly
// 125 stays for one pass.
void Advance(StarPoint& point) {
  point.z = static_cast<int16_t>(point.z + StepZ);
  if (point.z > NearFaceZ) point.z = FarFaceZ;
}

}  // namespace

Float48 NarrowToFloat48(ExtendedReal value) {
  ExtendedBits bits = ExtendedBitsOf(value);
  const uint16_t sign = bits.sign_exponent & ExtendedSign;
  const int biased = bits.sign_exponent & ExtendedExponentMask;
  if (biased == ExtendedExponentMask) return value;  // infinity or NaN
  // Zero, and the denormals far below the smallest Float48.
  if ((bits.significand & ExtendedIntegerBit) == 0) return Float48();

  int exponent = biased - ExtendedExponentBias;
  // Halves away from zero: the magnitude goes up by half a unit of the last kept bit,
  // then the dropped bits go. All 40 bits set and a half carry into the exponent.
  uint64_t significand = bits.significand + DroppedHalf;
  if (significand < bits.significand) {
    significand = ExtendedIntegerBit;
    ++exponent;
  }
  significand &= ~DroppedMask;

  if (exponent < Float48MinExponent) return Float48();
  int biased_result = exponent + ExtendedExponentBias;
  if (exponent > Float48MaxExponent) {  // an infinity
    biased_result = ExtendedExponentMask;
    significand = ExtendedIntegerBit;
  }
  bits.significand = significand;
  bits.sign_exponent = static_cast<uint16_t>(sign | biased_result);
  return ExtendedFromBits(bits);
}

Float48 SinLookup(uint8_t angle) {
  return NarrowToFloat48(ExtendedReal(SineTable[angle]) / ExtendedReal(LookupDivisor));
}

// The offset is 192 and the modulus 255 (not 64 and 256), so the index never reaches 255
// and angle 0 gives -1.0.
Float48 CosLookup(uint8_t angle) {
  return NarrowToFloat48(ExtendedReal(SineTable[(angle + 192) % 255]) /
                         ExtendedReal(LookupDivisor));
}

void GenerateStars() {
  const DosTime now = DosGetTime();
  SeedRandom(((now.hour * 60u + now.minute) * 60u + now.second) * 100u + now.hundredths);
  for (StarPoint& star : Stars) {
    star.x = RandomCoordinate();
    star.y = RandomCoordinate();
    star.z = RandomCoordinate();
  }
}

void ResetStarView() {
  AngleX = 0;
  AngleY = 0;
  AngleZ = 0;
  for (bool& remembered : LastRemembered) remembered = false;
}

void DrawStarFrame() {
  const Turn turn = {SinLookup(AngleX), CosLookup(AngleX), SinLookup(AngleY),
                     CosLookup(AngleY), SinLookup(AngleZ), CosLookup(AngleZ)};
  for (int index = 0; index < StarCount; ++index) {
    StarPoint& star = Stars[index];
    ClearOldPixel(index);
    const RotatedPoint rotated = Rotate(star, turn);
    const int16_t sx = Project(EyeX, rotated.x, rotated.z);
    const int16_t sy = Project(EyeY, rotated.y, rotated.z);
    LastX[index] = sx;
    LastY[index] = sy;
    LastRemembered[index] = true;
    uint16_t offset;
    if (ScreenOffset(sx, sy, &offset)) ScreenPutPixel(offset, DepthColour(rotated.z));
    Advance(star);
  }
  AngleX = static_cast<uint8_t>(AngleX + 1);
  AngleY = static_cast<uint8_t>(AngleY + 1);
  AngleZ = static_cast<uint8_t>(AngleZ - 2);
}
