// The star field: a cloud of 256 points in a cube 250 units wide around the origin of
// its model space. Every frame each point moves 10 units toward the viewer and wraps
// from the near face back to the far face, the cloud turns about three axes, and each
// point is projected in perspective from a viewer at distance 150 and drawn as one
// pixel in a grey of its depth (palette entries 16, black, to 31, white).
//
// The screen is never cleared as a whole: in each pass a point clears the pixel that
// it drew in the previous pass just before it draws its new one, so a lower-numbered
// point that has just landed on that pixel is wiped until a later pass.
//
// Arithmetic: everything non-integer is computed in the x87's 80-bit extended format
// (64-bit significand, nearest, ties to even; platform/extended_real.h); the stored
// intermediates are narrowed to Float48 at fixed points and only there.
#pragma once
#include <stdint.h>

#include "platform/extended_real.h"

// ---- Float48 -------------------------------------------------------------------------
//
//   bit 47     46 .......... 8   7 ...... 0
//   +------+--------------------+----------+
//   | sign | 39 fraction bits   | exponent |   value = 1.fraction * 2^(exponent - 129)
//   +------+--------------------+----------+   exponent 0: the value zero
//
// A 40-bit significand (hidden leading one); magnitudes 2^-128 (about 2.9e-39) to just
// under 2^127 (about 1.7e38). Only precision and rounding matter here, never the bytes,
// so a Float48 is held as an extended real whose value NarrowToFloat48 has produced.
using Float48 = ExtendedReal;

// Rounds the significand to 40 bits, to the nearest, halves away from zero. A result
// below the smallest Float48 magnitude is zero; one beyond the largest is an infinity
// of the same sign (as a masked overflow gives). Infinities and NaNs pass unchanged.
Float48 NarrowToFloat48(ExtendedReal value);

// ---- the point cloud -----------------------------------------------------------------

// A point in model space. While all three angles are 0 the model axes are the screen's:
// x grows to the right, y downward, z toward the viewer.
struct StarPoint {
  int16_t x;
  int16_t y;
  int16_t z;
};

constexpr int StarCount = 256;

// Filled once by GenerateStars: x and y in -125..124 for good; z starts in -125..124
// and thereafter steps by 10 within -125..125.
extern StarPoint Stars[StarCount];

// Entry i = 100 * sin(2 * pi * i / 255), rounded: entries 0..254 are one full period,
// entry 255 repeats entry 0.
extern const int16_t SineTable[256];

// ---- the view ------------------------------------------------------------------------

// The cloud's turn about the model's x, y and z axes, in 1/255 of a full turn.
extern uint8_t AngleX;
extern uint8_t AngleY;
extern uint8_t AngleZ;

// For each point, the screen position (relative to the screen centre) that the previous
// pass computed for it, whether or not it was drawn; valid where LastRemembered is set.
extern int16_t LastX[StarCount];
extern int16_t LastY[StarCount];
extern bool LastRemembered[StarCount];

// The coordinate remembered for a point that cannot be projected in a pass: its depth
// is 150 (the viewer's own plane) or so near it that the quotient has no 32-bit
// integer. It fails the screen test, so the point draws nothing and the next pass
// clears nothing for it.
constexpr int16_t Unprojectable = INT16_MIN;

// ---- operations ----------------------------------------------------------------------

// Seeds the generator once from the time of day and fills Stars with random points:
// for each point x, then y, then z, each uniform in -125..124.
void GenerateStars();

// All three angles 0 and no remembered positions.
void ResetStarView();

// One star pass over all 256 points in index order (clear the old pixel, rotate,
// project, remember, draw, advance), then the angle steps: AngleX and AngleY + 1,
// AngleZ - 2, modulo 256.
void DrawStarFrame();

// SineTable[angle] / 100, and SineTable[(angle + 192) mod 255] / 100, each narrowed to
// Float48. CosLookup(0) is -1.0, CosLookup(127) is 1.0; angle 255 gives what angle 0
// gives in both.
Float48 SinLookup(uint8_t angle);
Float48 CosLookup(uint8_t angle);
