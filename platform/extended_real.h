// Extended-precision arithmetic: the x87 coprocessor's 80-bit extended real as the
// programs use it, with the precision control at 64 bits, rounding to the nearest with
// ties to even and every exception masked (as the DOS start-up sets the coprocessor).
//
//   79  78 ............. 64  63  62 ........................ 0
//   +----+-------------------+---+----------------------------+
//   | s  | exponent, 15 bits | i | fraction, 63 bits          |
//   +----+-------------------+---+----------------------------+
//   exponent 1..7FFEh  normal:   i.fraction * 2^(exponent - 16383), i = 1
//   exponent 0         zero (significand 0), or a denormal: 0.fraction * 2^-16382
//   exponent 7FFFh     infinity (significand 8000000000000000h), or a NaN (any other
//                      significand; fraction bit 62 set: a quiet NaN)
//
// On DOS (MORV_X87_COPROCESSOR, set by the DOS build) ExtendedReal is the coprocessor's
// own long double. Everywhere else it is the class below, which gives every result bit
// for bit as the coprocessor does: integer arithmetic only, freestanding, constexpr, and
// nothing that depends on the host's byte order (the significand is one 64-bit integer).
//
// The operations are the ones the star field needs: the exact conversions from a 16-bit
// integer and from a single-precision constant, + - * /, the comparisons, the bit fields
// (ExtendedBitsOf, ExtendedFromBits) and the conversion to a 32-bit integer.
//
// What the coprocessor gives where the arithmetic leaves the numbers:
//   - an exact zero sum or difference is +0, except (-0) + (-0), which is -0;
//   - overflow gives an infinity of the result's sign, a nonzero divided by zero too;
//   - a result below the normal range is rounded once, at the denormal's precision;
//   - inf - inf, 0 * inf, 0 / 0 and inf / inf give the real indefinite, a negative quiet
//     NaN with significand C000000000000000h;
//   - with NaN operands, the NaN with the larger significand (on a tie, the positive
//     one), made quiet.
// Values are always in the encodings above (the ones the coprocessor produces); the
// 387's pseudo-NaNs, pseudo-infinities and unnormals never arise.
#pragma once
#include <stdint.h>

#include <bit>
#include <compare>

// The two fields of an extended real.
struct ExtendedBits {
  uint16_t sign_exponent;  // bit 15 the sign, bits 14-0 the exponent biased by 16383
  uint64_t significand;    // bit 63 the integer bit
};

constexpr uint16_t ExtendedSign = 0x8000;
constexpr uint16_t ExtendedExponentMask = 0x7FFF;
constexpr int ExtendedExponentBias = 16383;
constexpr uint64_t ExtendedIntegerBit = uint64_t{1} << 63;
constexpr uint64_t ExtendedQuietBit = uint64_t{1} << 62;

// What a conversion to a 32-bit integer gives for a NaN, an infinity or a value whose
// nearest integer lies outside the 32-bit range: the integer indefinite.
constexpr int32_t Int32Indefinite = INT32_MIN;

#if defined(MORV_X87_COPROCESSOR)

// ---- the coprocessor itself ------------------------------------------------------------

static_assert(__LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384,
              "long double must be the x87 extended format here");

using ExtendedReal = long double;

namespace extended_real_detail {
// A long double in memory: the significand, the sign and exponent, then padding.
struct Layout {
  uint64_t significand;
  uint16_t sign_exponent;
  uint8_t padding[sizeof(long double) - 10];
};
}  // namespace extended_real_detail

constexpr ExtendedBits ExtendedBitsOf(ExtendedReal value) {
  const auto layout = std::bit_cast<extended_real_detail::Layout>(value);
  return {layout.sign_exponent, layout.significand};
}

inline ExtendedReal ExtendedFromBits(ExtendedBits bits) {
  extended_real_detail::Layout layout;  // the padding is no part of the value: left unset
  layout.significand = bits.significand;
  layout.sign_exponent = bits.sign_exponent;
  return std::bit_cast<long double>(layout);
}

// fistp in the rounding mode the programs set: to the nearest, ties to even.
inline int32_t ConvertToInt32(ExtendedReal value) {
  int32_t result;
  __asm__("fistpl %0" : "=m"(result) : "t"(value) : "st");
  return result;
}

#else

// ---- the coprocessor's rules in integer arithmetic -------------------------------------

namespace extended_real_detail {

// The exponents of the smallest and the largest normal value.
constexpr int32_t MinExponent = 1 - ExtendedExponentBias;
constexpr int32_t MaxExponent = ExtendedExponentMask - 1 - ExtendedExponentBias;
constexpr ExtendedBits RealIndefinite = {ExtendedSign | ExtendedExponentMask,
                                          ExtendedIntegerBit | ExtendedQuietBit};

constexpr int BiasedExponent(ExtendedBits x) { return x.sign_exponent & ExtendedExponentMask; }
constexpr bool IsNegative(ExtendedBits x) { return (x.sign_exponent & ExtendedSign) != 0; }
constexpr bool IsZero(ExtendedBits x) { return BiasedExponent(x) == 0 && x.significand == 0; }
constexpr bool IsInfinity(ExtendedBits x) {
  return BiasedExponent(x) == ExtendedExponentMask && x.significand == ExtendedIntegerBit;
}
constexpr bool IsNaN(ExtendedBits x) {
  return BiasedExponent(x) == ExtendedExponentMask && x.significand != ExtendedIntegerBit;
}
constexpr uint16_t SignOf(bool negative) { return negative ? ExtendedSign : 0; }
constexpr ExtendedBits Zero(bool negative) { return {SignOf(negative), 0}; }
constexpr ExtendedBits Infinity(bool negative) {
  return {static_cast<uint16_t>(SignOf(negative) | ExtendedExponentMask), ExtendedIntegerBit};
}
constexpr ExtendedBits Negated(ExtendedBits x) {
  return {static_cast<uint16_t>(x.sign_exponent ^ ExtendedSign), x.significand};
}

// The NaN that an operation with a NaN operand gives.
constexpr ExtendedBits PropagateNaN(ExtendedBits a, ExtendedBits b) {
  ExtendedBits nan = a;
  if (!IsNaN(a) || (IsNaN(b) && (b.significand > a.significand ||
                                 (b.significand == a.significand && !IsNegative(b))))) {
    nan = b;
  }
  nan.significand |= ExtendedQuietBit;
  return nan;
}

// A finite nonzero value taken apart: significand * 2^(exponent - 63), the significand's
// top bit set. A denormal is normalised here, so its exponent lies below MinExponent.
struct Unpacked {
  bool negative;
  int32_t exponent;
  uint64_t significand;
};

constexpr Unpacked Unpack(ExtendedBits x) {
  const int biased = BiasedExponent(x);
  if (biased != 0) return {IsNegative(x), biased - ExtendedExponentBias, x.significand};
  const int shift = std::countl_zero(x.significand);
  return {IsNegative(x), MinExponent - shift, x.significand << shift};
}

// Magnitudes order as the biased exponent, then the significand (denormals included).
constexpr std::strong_ordering MagnitudeOrder(ExtendedBits a, ExtendedBits b) {
  return BiasedExponent(a) != BiasedExponent(b) ? BiasedExponent(a) <=> BiasedExponent(b)
                                                 : a.significand <=> b.significand;
}

// The value (significand + below / 2^64) * 2^(exponent - 63), the significand's top bit
// set, rounded to the nearest extended real, ties to even. `below` holds the bits under
// the last significand bit: its top bit is the half, the rest only count as nonzero.
constexpr ExtendedBits RoundAndPack(bool negative, int32_t exponent, uint64_t significand,
                                    uint64_t below) {
  constexpr uint64_t Half = uint64_t{1} << 63;
  int biased;
  if (exponent >= MinExponent) {
    biased = exponent + ExtendedExponentBias;
  } else {
    // Below the normal range: shifted to the denormals' fixed exponent first, so that
    // the one rounding happens at their precision. Lost bits stay as the lowest bit of
    // `below`, well under its half.
    const int32_t shift = MinExponent - exponent;
    if (shift < 64) {
      below = significand << (64 - shift) | below >> shift | ((below << (64 - shift)) != 0);
      significand >>= shift;
    } else if (shift < 128) {
      const uint64_t lost = shift == 64 ? below : (significand << (128 - shift)) | below;
      below = (shift == 64 ? significand : significand >> (shift - 64)) | (lost != 0);
      significand = 0;
    } else {
      below = 1;  // nonzero, but far under half the smallest denormal
      significand = 0;
    }
    biased = 0;
  }
  // Up when above the half, or at it with an odd last bit (without a branch: which way
  // a value goes cannot be foreseen).
  const uint64_t up = static_cast<uint64_t>(below > Half) |
                     (static_cast<uint64_t>(below == Half) & significand);
  significand += up;
  if (significand == 0 && up != 0) {  // all 64 bits were set: a carry into the exponent
    significand = ExtendedIntegerBit;
    ++biased;
  } else if (biased == 0 && significand == ExtendedIntegerBit) {
    biased = 1;  // the largest denormal went up to the smallest normal
  }
  if (biased >= ExtendedExponentMask) return Infinity(negative);
  return {static_cast<uint16_t>(SignOf(negative) | biased), significand};
}

[[gnu::noinline]] constexpr ExtendedBits GeneralAdd(ExtendedBits a, ExtendedBits b) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  if (IsInfinity(a)) return IsInfinity(b) && IsNegative(a) != IsNegative(b) ? RealIndefinite : a;
  if (IsInfinity(b)) return b;
  if (IsZero(b)) return IsZero(a) ? Zero(IsNegative(a) && IsNegative(b)) : a;
  if (IsZero(a)) return b;

  // x is the operand of the larger magnitude.
  const bool swap = MagnitudeOrder(a, b) < 0;
  const Unpacked x = Unpack(swap ? b : a);
  const Unpacked y = Unpack(swap ? a : b);
  // More than 65 places apart, y is under a quarter of x's last unit and cannot move it
  // (no denormal lies that far above a nonzero value).
  const int32_t distance = x.exponent - y.exponent;
  if (distance > 65) return swap ? b : a;

  // y's significand aligned to x's as 128 bits, high and low.
  uint64_t high;
  uint64_t low;
  if (distance == 0) {
    high = y.significand;
    low = 0;
  } else if (distance < 64) {
    high = y.significand >> distance;
    low = y.significand << (64 - distance);
  } else {  // wholly below x's last bit; a bit shifted out at 65 places stays as the lowest
    high = 0;
    low = distance == 64 ? y.significand : y.significand >> 1 | (y.significand & 1);
  }

  int32_t exponent = x.exponent;
  if (x.negative == y.negative) {
    // A carry out of the top: one place to the right (exactly, as y then lies within 63
    // places).
    const uint64_t sum = x.significand + high;
    const bool carry = sum < high;
    const uint64_t significand = carry ? sum >> 1 | ExtendedIntegerBit : sum;
    low = carry ? low >> 1 | sum << 63 : low;
    return RoundAndPack(x.negative, exponent + (carry ? 1 : 0), significand, low);
  }
  // |x| >= |y|: the difference has x's sign, and is +0 when they are equal.
  uint64_t difference = x.significand - high - (low != 0);
  low = 0 - low;
  if (difference == 0 && low == 0) return Zero(false);
  if (difference == 0) {
    difference = low;
    low = 0;
    exponent -= 64;
  }
  const int shift = std::countl_zero(difference);  // (low >> 1 >> 63: none at shift 0)
  difference = difference << shift | (low >> 1) >> (63 - shift);
  low <<= shift;
  return RoundAndPack(x.negative, exponent - shift, difference, low);
}

[[gnu::noinline]] constexpr ExtendedBits GeneralSubtract(ExtendedBits a, ExtendedBits b) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  return GeneralAdd(a, Negated(b));
}

// The 128-bit product of two 64-bit integers, from 32-bit halves: on every host.
constexpr void MultiplyWidePortable(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low) {
  constexpr uint64_t Low32 = 0xFFFFFFFFu;
  const uint64_t a0 = a & Low32, a1 = a >> 32, b0 = b & Low32, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & Low32) + (p10 & Low32);
  *low = middle << 32 | (p00 & Low32);
  *high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// The same product through the compiler's 128-bit integer where it has one (a single
// instruction on 64-bit hosts).
constexpr void MultiplyWide(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  *high = static_cast<uint64_t>(product >> 64);
  *low = static_cast<uint64_t>(product);
#else
  MultiplyWidePortable(a, b, high, low);
#endif
}

[[gnu::noinline]] constexpr ExtendedBits GeneralMultiply(ExtendedBits a, ExtendedBits b) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  const bool negative = IsNegative(a) != IsNegative(b);
  if (IsInfinity(a) || IsInfinity(b)) {
    return IsZero(a) || IsZero(b) ? RealIndefinite : Infinity(negative);
  }
  if (IsZero(a) || IsZero(b)) return Zero(negative);

  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  uint64_t high;
  uint64_t low;
  MultiplyWide(x.significand, y.significand, &high, &low);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128): shifted
  // one place up unless it reached 2^127.
  const bool reached = (high & ExtendedIntegerBit) != 0;
  const uint64_t significand = reached ? high : high << 1 | low >> 63;
  const uint64_t below = reached ? low : low << 1;
  return RoundAndPack(negative, x.exponent + y.exponent + (reached ? 1 : 0), significand, below);
}

// The division of a 128-bit value by a 64-bit divisor d whose top bit is set, through
// the divisor's reciprocal, after Moller and Granlund ("Improved division by invariant
// integers", 2011): no hardware division, a few multiplications, and one correction
// whose direction is left to masks.

// First estimates of the reciprocal from d's top 9 bits (256..511): 11 bits each.
struct ReciprocalEstimates {
  uint16_t of_top_bits[256];
};
constexpr ReciprocalEstimates MakeReciprocalEstimates() {
  ReciprocalEstimates table{};
  for (uint32_t i = 0; i < 256; ++i) {
    table.of_top_bits[i] = static_cast<uint16_t>(((uint32_t{1} << 19) - 3 * (uint32_t{1} << 8)) / (i + 256));
  }
  return table;
}
inline constexpr ReciprocalEstimates ReciprocalTable = MakeReciprocalEstimates();

// V = floor((2^128 - 1) / d) - 2^64, exactly, for d's top bit set: the estimate refined
// to 21, 34 and 64 bits, then put right by one multiplication.
constexpr uint64_t Reciprocal(uint64_t d) {
  const uint64_t d40 = (d >> 24) + 1;
  const uint64_t d63 = (d >> 1) + (d & 1);  // d / 2, rounded up
  const uint64_t v0 = ReciprocalTable.of_top_bits[(d >> 55) - 256];
  const uint64_t v1 = (v0 << 11) - ((v0 * v0 * d40) >> 40) - 1;
  const uint64_t v2 = (v1 << 13) + ((v1 * ((uint64_t{1} << 60) - v1 * d40)) >> 47);
  const uint64_t e = ((v2 >> 1) & (0 - (d & 1))) - v2 * d63;  // modulo 2^64
  uint64_t high;
  uint64_t low;
  MultiplyWide(v2, e, &high, &low);
  const uint64_t v3 = (v2 << 31) + (high >> 1);
  // v3 - floor((v3 + 2^64 + 1) * d / 2^64), modulo 2^64.
  MultiplyWide(v3, d, &high, &low);
  low += d;
  high += low < d ? 1 : 0;
  return v3 - high - d;
}

// (high * 2^64 + low) / d with high < d and d's top bit set: the quotient (64 bits) and
// the remainder. The estimate from the reciprocal is at most one too large, or (rarely)
// one too small.
constexpr uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t d, uint64_t* remainder) {
  uint64_t quotient;
  uint64_t fraction;
  MultiplyWide(Reciprocal(d), high, &quotient, &fraction);
  fraction += low;
  quotient += high + (fraction < low ? 1 : 0) + 1;
  uint64_t rest = low - quotient * d;  // modulo 2^64
  // One too large about as often as not: put right without a branch.
  const uint64_t over = 0 - static_cast<uint64_t>(rest > fraction);
  quotient += over;
  rest += over & d;
  if (rest >= d) {
    ++quotient;
    rest -= d;
  }
  *remainder = rest;
  return quotient;
}

// The quotient of two significands (top bits set) as 64 bits, and the bits under its
// last as RoundAndPack takes them.
struct SignificandQuotient {
  uint64_t quotient;
  uint64_t below;
  bool smaller;  // the dividend is the smaller: the quotient lies in [1/2, 1), scaled by 2^64
};
[[gnu::always_inline]] constexpr SignificandQuotient DivideSignificands(uint64_t dividend, uint64_t divisor) {
  // The dividend scaled so that the quotient has 64 bits: by 2^63, or by 2^64 when it is
  // the smaller.
  const bool smaller = dividend < divisor;
  const uint64_t high = smaller ? dividend : dividend >> 1;
  const uint64_t low = smaller ? 0 : dividend << 63;
  uint64_t remainder;
  const uint64_t quotient = DivideWide(high, low, divisor, &remainder);
  // The half when twice the remainder reaches the divisor, and a lowest bit for anything
  // else left.
  const uint64_t rest = divisor - remainder;
  const uint64_t below = static_cast<uint64_t>(remainder >= rest) << 63 |
                         static_cast<uint64_t>(remainder != rest && remainder != 0);
  return {quotient, below, smaller};
}

[[gnu::noinline]] constexpr ExtendedBits GeneralDivide(ExtendedBits a, ExtendedBits b) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  const bool negative = IsNegative(a) != IsNegative(b);
  if (IsInfinity(a)) return IsInfinity(b) ? RealIndefinite : Infinity(negative);
  if (IsInfinity(b)) return Zero(negative);
  if (IsZero(b)) return IsZero(a) ? RealIndefinite : Infinity(negative);
  if (IsZero(a)) return Zero(negative);

  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  const SignificandQuotient q = DivideSignificands(x.significand, y.significand);
  return RoundAndPack(negative, x.exponent - y.exponent - (q.smaller ? 1 : 0), q.quotient, q.below);
}

// ---- the common case, inline --------------------------------------------------------
//
// Both operands normal and the result normal too, with room for a carry of the rounding:
// the operations below take that case without the special values' tests, the denormals'
// shifts or the range checks of the general ones above, and leave every other case to
// them. Both give the same bits wherever both apply.

constexpr bool IsNormalBiased(int biased) {
  return static_cast<unsigned>(biased - 1) < static_cast<unsigned>(ExtendedExponentMask - 1);
}
// A biased exponent at which a result and a carry of its rounding stay normal.
constexpr bool RoundsNormal(int biased) {
  return static_cast<unsigned>(biased - 1) < static_cast<unsigned>(ExtendedExponentMask - 2);
}

// significand + below / 2^64 (the significand's top bit set) at a biased exponent for
// which RoundsNormal holds, rounded to the nearest, ties to even, as RoundAndPack does:
// up exactly when below + (half - 1) + the last bit carries out of 64 bits, that is
// when below is over the half, or at it with an odd last bit.
constexpr ExtendedBits RoundNormal(uint16_t sign, int biased, uint64_t significand, uint64_t below) {
  const uint64_t biased_below = below + ((uint64_t{1} << 63) - 1 + (significand & 1));
  significand += static_cast<uint64_t>(biased_below < below);
  if (significand == 0) {  // all 64 bits were set: a carry into the exponent
    significand = ExtendedIntegerBit;
    ++biased;
  }
  return {static_cast<uint16_t>(sign | biased), significand};
}

// a + b when both are normal, less than 64 places apart, and their sum neither cancels
// below the larger one's last bit nor leaves the normal range, or when one is zero and the
// other normal: true with the sum, else false.
[[gnu::always_inline]] constexpr bool AddNormal(ExtendedBits a, ExtendedBits b, ExtendedBits* sum_out) {
  const int biased_a = BiasedExponent(a);
  const int biased_b = BiasedExponent(b);
  const bool normal_a = IsNormalBiased(biased_a);
  const bool normal_b = IsNormalBiased(biased_b);
  if (!(normal_a & normal_b)) {
    // A zero and a normal value: the normal one.
    const bool zero_a = IsZero(a);
    const bool zero_b = IsZero(b);
    if (zero_a & normal_b) {
      *sum_out = b;
      return true;
    }
    if (zero_b & normal_a) {
      *sum_out = a;
      return true;
    }
    return false;
  }
  // x is the operand of the larger magnitude. Which one that is, and whether the
  // magnitudes add or subtract, cannot be foreseen: both ways are taken without a branch.
  const bool swap = (biased_a < biased_b) | ((biased_a == biased_b) & (a.significand < b.significand));
  const uint16_t x_sign = (swap ? b.sign_exponent : a.sign_exponent) & ExtendedSign;
  const uint64_t x = swap ? b.significand : a.significand;
  const uint64_t y = swap ? a.significand : b.significand;
  const int biased = swap ? biased_b : biased_a;
  const int distance = swap ? biased_b - biased_a : biased_a - biased_b;
  if (distance >= 64) return false;
  // y aligned to x as 128 bits, high and low.
  const uint64_t high = y >> distance;
  const uint64_t low = y << 1 << (63 - distance);

  // The sum: a carry out of the top goes one place to the right (exactly: low's last
  // bit is 0).
  const uint64_t added = x + high;
  const uint64_t carry = static_cast<uint64_t>(added < high);
  const uint64_t sum = added >> carry | carry << 63;
  const uint64_t sum_below = low >> carry | (added << 63 & (0 - carry));
  // The difference, normalised; when it cancels below x's last bit the general path
  // takes it.
  const uint64_t subtracted = x - high - static_cast<uint64_t>(low != 0);
  const int shift = std::countl_zero(subtracted) & 63;
  const uint64_t difference = subtracted << shift | ((0 - low) >> 1) >> (63 - shift);
  const uint64_t difference_below = (0 - low) << shift;

  const bool subtract = ((a.sign_exponent ^ b.sign_exponent) & ExtendedSign) != 0;
  if (subtract & (subtracted == 0)) return false;
  const int result_biased = subtract ? biased - shift : biased + static_cast<int>(carry);
  if (!RoundsNormal(result_biased)) return false;
  *sum_out = RoundNormal(x_sign, result_biased, subtract ? difference : sum,
                         subtract ? difference_below : sum_below);
  return true;
}

[[gnu::always_inline]] constexpr ExtendedBits Add(ExtendedBits a, ExtendedBits b) {
  ExtendedBits sum;
  return AddNormal(a, b, &sum) ? sum : GeneralAdd(a, b);
}

[[gnu::always_inline]] constexpr ExtendedBits Subtract(ExtendedBits a, ExtendedBits b) {
  ExtendedBits difference;
  return AddNormal(a, Negated(b), &difference) ? difference : GeneralSubtract(a, b);
}

[[gnu::always_inline]] constexpr ExtendedBits Multiply(ExtendedBits a, ExtendedBits b) {
  const int biased_a = BiasedExponent(a);
  const int biased_b = BiasedExponent(b);
  const bool normal_a = IsNormalBiased(biased_a);
  const bool normal_b = IsNormalBiased(biased_b);
  if (normal_a & normal_b) {
    uint64_t high;
    uint64_t low;
    MultiplyWide(a.significand, b.significand, &high, &low);
    // In [2^126, 2^128): shifted one place up unless it reached 2^127 (without a
    // branch: either is as likely).
    const int shift = static_cast<int>(~high >> 63);
    const uint64_t significand = high << shift | (low >> 1) >> (63 - shift);
    const uint64_t below = low << shift;
    const int biased = biased_a + biased_b - ExtendedExponentBias + 1 - shift;
    if (RoundsNormal(biased)) {
      return RoundNormal((a.sign_exponent ^ b.sign_exponent) & ExtendedSign, biased, significand, below);
    }
  } else if ((IsZero(a) || normal_a) && (IsZero(b) || normal_b)) {
    return Zero(((a.sign_exponent ^ b.sign_exponent) & ExtendedSign) != 0);  // a zero factor
  }
  return GeneralMultiply(a, b);
}

[[gnu::always_inline]] constexpr ExtendedBits Divide(ExtendedBits a, ExtendedBits b) {
  const int biased_a = BiasedExponent(a);
  const int biased_b = BiasedExponent(b);
  const bool normal_a = IsNormalBiased(biased_a);
  const bool normal_b = IsNormalBiased(biased_b);
  if (normal_a & normal_b) {
    const SignificandQuotient q = DivideSignificands(a.significand, b.significand);
    const int biased = biased_a - biased_b + ExtendedExponentBias - (q.smaller ? 1 : 0);
    if (RoundsNormal(biased)) {
      return RoundNormal((a.sign_exponent ^ b.sign_exponent) & ExtendedSign, biased, q.quotient, q.below);
    }
  }
  return GeneralDivide(a, b);
}

constexpr std::partial_ordering Compare(ExtendedBits a, ExtendedBits b) {
  if (IsNaN(a) || IsNaN(b)) return std::partial_ordering::unordered;
  if (IsZero(a) && IsZero(b)) return std::partial_ordering::equivalent;
  if (IsNegative(a) != IsNegative(b)) {
    return IsNegative(a) ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  const std::strong_ordering magnitude = MagnitudeOrder(a, b);
  return IsNegative(a) ? 0 <=> magnitude : magnitude;
}

// fild: every 16-bit integer exactly.
constexpr ExtendedBits FromInt16(int16_t value) {
  if (value == 0) return Zero(false);
  const bool negative = value < 0;
  const uint64_t magnitude = static_cast<uint64_t>(negative ? -int32_t{value} : int32_t{value});
  const int shift = std::countl_zero(magnitude);
  return {static_cast<uint16_t>(SignOf(negative) | (63 - shift + ExtendedExponentBias)),
          magnitude << shift};
}

// fld of a single-precision value: exact; a signalling NaN becomes quiet.
//   bit 31 sign, bits 30-23 exponent biased by 127, bits 22-0 fraction (bit 22: quiet)
constexpr ExtendedBits FromFloat(float value) {
  // The compiler's own bit cast: Debian's Emscripten has a C++ library without std::bit_cast.
  const uint32_t bits = __builtin_bit_cast(uint32_t, value);
  const bool negative = (bits >> 31) != 0;
  const int biased = (bits >> 23) & 0xFF;
  const uint64_t fraction = bits & 0x7FFFFFu;
  constexpr int FloatBias = 127;
  constexpr int FractionShift = 63 - 23;  // the float's fraction under the integer bit
  if (biased == 0xFF) {
    if (fraction == 0) return Infinity(negative);
    return {static_cast<uint16_t>(SignOf(negative) | ExtendedExponentMask),
            ExtendedIntegerBit | ExtendedQuietBit | fraction << FractionShift};
  }
  if (biased == 0) {
    if (fraction == 0) return Zero(negative);
    // A denormal float: fraction * 2^-149, normal in the extended format.
    const int shift = std::countl_zero(fraction);
    return {static_cast<uint16_t>(SignOf(negative) |
                                  (63 - shift - 149 + ExtendedExponentBias)),
            fraction << shift};
  }
  return {static_cast<uint16_t>(SignOf(negative) |
                                (biased - FloatBias + ExtendedExponentBias)),
          ExtendedIntegerBit | fraction << FractionShift};
}

// fistp: to the nearest, ties to even; the indefinite where that is no 32-bit integer.
constexpr int32_t ToInt32(ExtendedBits x) {
  const int biased = BiasedExponent(x);
  if (biased == ExtendedExponentMask) return Int32Indefinite;  // infinity, NaN
  const int32_t exponent = biased - ExtendedExponentBias;
  if (exponent < -1) return 0;  // below a half: zeros and denormals too
  if (exponent > 31) return Int32Indefinite;
  // The integer part and the bits below the binary point (the top one the half).
  uint64_t integer = exponent < 0 ? 0 : x.significand >> (63 - exponent);
  const uint64_t fraction = exponent < 0 ? x.significand : x.significand << (exponent + 1);
  if (fraction > ExtendedIntegerBit || (fraction == ExtendedIntegerBit && (integer & 1) != 0)) {
    ++integer;
  }
  constexpr uint64_t Int32Magnitude = uint64_t{1} << 31;
  if (IsNegative(x)) {
    return integer <= Int32Magnitude ? static_cast<int32_t>(0 - static_cast<int64_t>(integer))
                                      : Int32Indefinite;
  }
  return integer < Int32Magnitude ? static_cast<int32_t>(integer) : Int32Indefinite;
}

}  // namespace extended_real_detail

class ExtendedReal {
 public:
  constexpr ExtendedReal() = default;  // +0
  explicit constexpr ExtendedReal(int16_t value)
      : bits_(extended_real_detail::FromInt16(value)) {}
  explicit constexpr ExtendedReal(float value) : bits_(extended_real_detail::FromFloat(value)) {}

  static constexpr ExtendedReal FromBits(ExtendedBits bits) {
    ExtendedReal value;
    value.bits_ = bits;
    return value;
  }
  constexpr ExtendedBits bits() const { return bits_; }

  [[gnu::always_inline]] friend constexpr ExtendedReal operator+(ExtendedReal a, ExtendedReal b) {
    return FromBits(extended_real_detail::Add(a.bits_, b.bits_));
  }
  [[gnu::always_inline]] friend constexpr ExtendedReal operator-(ExtendedReal a, ExtendedReal b) {
    return FromBits(extended_real_detail::Subtract(a.bits_, b.bits_));
  }
  [[gnu::always_inline]] friend constexpr ExtendedReal operator*(ExtendedReal a, ExtendedReal b) {
    return FromBits(extended_real_detail::Multiply(a.bits_, b.bits_));
  }
  [[gnu::always_inline]] friend constexpr ExtendedReal operator/(ExtendedReal a, ExtendedReal b) {
    return FromBits(extended_real_detail::Divide(a.bits_, b.bits_));
  }
  friend constexpr std::partial_ordering operator<=>(ExtendedReal a, ExtendedReal b) {
    return extended_real_detail::Compare(a.bits_, b.bits_);
  }
  friend constexpr bool operator==(ExtendedReal a, ExtendedReal b) {
    return extended_real_detail::Compare(a.bits_, b.bits_) == 0;
  }

 private:
  ExtendedBits bits_ = {0, 0};
};

constexpr ExtendedBits ExtendedBitsOf(ExtendedReal value) { return value.bits(); }
constexpr ExtendedReal ExtendedFromBits(ExtendedBits bits) { return ExtendedReal::FromBits(bits); }

constexpr int32_t ConvertToInt32(ExtendedReal value) {
  return extended_real_detail::ToInt32(value.bits());
}

#endif

// Whether ConvertToInt32 gives the nearest integer itself, not the indefinite:
// -2^31 - 0.5 rounds (ties to even) to -2^31, and 2^31 - 0.5 to 2^31. A NaN fails both.
constexpr bool FitsInt32(ExtendedReal value) {
  constexpr ExtendedReal Half(0.5f);
  constexpr ExtendedReal Lowest = ExtendedReal(-2147483648.0f) - Half;
  constexpr ExtendedReal BeyondHighest = ExtendedReal(2147483648.0f) - Half;
  return value >= Lowest && value < BeyondHighest;
}
