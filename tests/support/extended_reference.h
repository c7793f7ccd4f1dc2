// Two references for the extended real (platform/extended_real.h), independent of it:
// GNU MPFR at 64 bits of precision with the x87's exponent range and its denormals (on
// every host), and the machine's own x87 (on x86 hosts, where long double is its format).
#pragma once
#include <stdint.h>  // before mpfr.h, which then declares its intmax_t functions

#include <mpfr.h>

#include <compare>
#include <optional>
#include <string>

#include "platform/extended_real.h"

namespace extended_reference {

enum class Operation { kAdd, kSubtract, kMultiply, kDivide };
const char* NameOf(Operation operation);

// "-3FFF:C000000000000000": the sign, the biased exponent and the significand in hex.
std::string Format(ExtendedBits bits);
bool SameBits(ExtendedBits a, ExtendedBits b);
bool IsNaN(ExtendedBits bits);

// significand * 2^(exponent - 63), the integer bit in bit 63 (for a normal value).
ExtendedBits Real(uint64_t significand, int exponent, bool negative = false);

// A conversion to a 32-bit integer: the integer, and whether it was valid (the x87 raises
// its invalid-operation exception otherwise and gives the indefinite).
struct Int32Conversion {
  int32_t value;
  bool valid;
};

// A result of MPFR, which keeps no sign or payload for a NaN: `nan` says it is one.
struct MpfrResult {
  ExtendedBits bits;
  bool nan;
};

// GNU MPFR set to the x87's extended format for as long as an object lives: 64-bit
// significands, rounding to the nearest with ties to even, and the exponent range of
// the format with its denormals (each result rounded once, at a denormal's precision).
class Mpfr {
 public:
  Mpfr();
  ~Mpfr();
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  MpfrResult Apply(Operation operation, ExtendedBits a, ExtendedBits b);
  std::partial_ordering Compare(ExtendedBits a, ExtendedBits b);
  MpfrResult FromInt16(int16_t value);
  MpfrResult FromFloat(float value);
  Int32Conversion ToInt32(ExtendedBits value);

  // A decimal ("120.623") or hexadecimal ("0x1.8p3") number, rounded to the nearest.
  ExtendedBits Parse(const char* text);
  // Rounded to a 40-bit significand, halves away from zero, then to the Float48 range:
  // zero below 2^-128, an infinity from 2^127 on. Zeros become +0; infinities and NaNs
  // stay.
  ExtendedBits NarrowToFloat48(ExtendedBits value);

 private:
  void Load(mpfr_ptr target, ExtendedBits bits);
  MpfrResult Store(mpfr_srcptr value);

  mpfr_exp_t saved_emin_;
  mpfr_exp_t saved_emax_;
  mpfr_t a_, b_, result_, scratch_;
};

// The machine's own x87 where the host has one (an x86 whose long double is the x87's
// format), each operation one instruction on loaded registers; on other hosts every
// answer is empty.
namespace x87 {

// 64-bit precision, rounding to the nearest, all six exceptions masked.
constexpr uint16_t kProgramControlWord = 0x037F;
// Sets the programs' control word; gives the one then in force, read back from the chip.
std::optional<uint16_t> UseProgramControlWord();

std::optional<ExtendedBits> Apply(Operation operation, ExtendedBits a, ExtendedBits b);
std::optional<std::partial_ordering> Compare(ExtendedBits a, ExtendedBits b);
std::optional<ExtendedBits> FromInt16(int16_t value);
std::optional<ExtendedBits> FromFloat(float value);
std::optional<Int32Conversion> ToInt32(ExtendedBits value);

}  // namespace x87

}  // namespace extended_reference
