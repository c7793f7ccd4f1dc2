/*
 * Does arithmetic on extended reals in two ways, through MPFR variables and through single x87
 * instructions, with raw ExtendedBits going in and coming out so that the answers can be compared
 * bit for bit. In Mpfr, Load puts the operands into a_ and b_, the work lands in result_, and
 * Store turns it back into bits. The variables are reused from call to call, and the exponent
 * range set by the constructor has to stay in force for all of it. The x87 half moves bits with
 * its own Load and Store and follows whatever control word is in force.
 */
#include "support/extended_reference.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace extended_reference {

namespace {

constexpr int kMinExponent = 1 - ExtendedExponentBias;  // the smallest normal's

// With the sign masked off, 0 marks zeros and denormals, and the mask itself marks infinities and
// NaNs.
int BiasedExponent(ExtendedBits bits) { return bits.sign_exponent & ExtendedExponentMask; }
bool IsNegative(ExtendedBits bits) { return (bits.sign_exponent & ExtendedSign) != 0; }

// The exponent is ORed in unmasked, so it must already lie between 0 and ExtendedExponentMask or
// it would spill into the sign.
ExtendedBits Pack(bool negative, int biased, uint64_t significand) {
  return {static_cast<uint16_t>((negative ? ExtendedSign : 0) | biased), significand};
}

// MPFR's exponents count a significand in [1/2, 1): one more than the x87's.
// Normal values: 2^-16382 = 0.5 * 2^-16381 up to just under 2^16384. The smallest
// denormal, 2^-16445, is 0.5 * 2^-16444.
constexpr mpfr_exp_t kMpfrEmin = kMinExponent + 1 - 63;
// 32767 - 16383 = 16384, MPFR's exponent for values from 2^16383 up to just under 2^16384. A
// result rounded beyond that becomes an infinity, as in the format itself.
constexpr mpfr_exp_t kMpfrEmax = ExtendedExponentMask - ExtendedExponentBias;
constexpr mpfr_prec_t kPrecision = 64;

}  // namespace

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::kAdd: return "+";
    case Operation::kSubtract: return "-";
    case Operation::kMultiply: return "*";
    case Operation::kDivide: return "/";
  }
  return "?";
}

std::string Format(ExtendedBits bits) {
  // The text takes 22 characters (sign, 4 digits, colon, 16 digits) and the final zero.
  char text[32];
  std::snprintf(text, sizeof text, "%c%04X:%016llX", IsNegative(bits) ? '-' : '+',
                BiasedExponent(bits), static_cast<unsigned long long>(bits.significand));
  return text;
}

bool SameBits(ExtendedBits a, ExtendedBits b) {
  return a.sign_exponent == b.sign_exponent && a.significand == b.significand;
}

// Under the top exponent, a significand other than the lone integer bit counts as a NaN. That
// includes 0, the pattern Store gives for one, and Load reads such patterns the same way.
bool IsNaN(ExtendedBits bits) {
  return BiasedExponent(bits) == ExtendedExponentMask && bits.significand != ExtendedIntegerBit;
}

// Nothing is normalized here: the caller supplies the integer bit. Real(0xC000000000000000, 0) is
// 1.5, stored with biased exponent 3FFFh.
ExtendedBits Real(uint64_t significand, int exponent, bool negative) {
  return Pack(negative, exponent + ExtendedExponentBias, significand);
}

// ---- MPFR ------------------------------------------------------------------------------

Mpfr::Mpfr() : saved_emin_(mpfr_get_emin()), saved_emax_(mpfr_get_emax()) {
  // The exponent range is MPFR's global state, not a property of the variables, which is why the
  // old limits are saved first and put back by the destructor. Objects with overlapping lives must
  // end in reverse order for the right range to return.
  mpfr_set_emin(kMpfrEmin);
  mpfr_set_emax(kMpfrEmax);
  mpfr_inits2(kPrecision, a_, b_, result_, scratch_, static_cast<mpfr_ptr>(nullptr));
}

Mpfr::~Mpfr() {
  mpfr_clears(a_, b_, result_, scratch_, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(saved_emin_);
  mpfr_set_emax(saved_emax_);
}

void Mpfr::Load(mpfr_ptr target, ExtendedBits bits) {
  const int biased = BiasedExponent(bits);
  const bool negative = IsNegative(bits);
  if (biased == ExtendedExponentMask) {
    if (bits.significand == ExtendedIntegerBit) {
      mpfr_set_inf(target, negative ? -1 : 1);
    } else {
      mpfr_set_nan(target);
    }
    return;
  }
  if (bits.significand == 0) {
    mpfr_set_zero(target, negative ? -1 : 1);
    return;
  }
  // A denormal has the smallest normal's exponent without the integer bit: exact.
  const int exponent = (biased == 0 ? kMinExponent : biased - ExtendedExponentBias);
  // Exact, since 64 bits of precision hold any 64-bit significand. The scaling after it changes
  // just the exponent: the smallest denormal, significand 1, becomes 2^(-16382 - 63) = 2^-16445,
  // which kMpfrEmin still admits.
  mpfr_set_uj(target, bits.significand, MPFR_RNDN);
  mpfr_mul_2si(target, target, exponent - 63, MPFR_RNDN);
  if (negative) mpfr_neg(target, target, MPFR_RNDN);
}

MpfrResult Mpfr::Store(mpfr_srcptr value) {
  // NaN, infinity and zero have to leave before mpfr_get_exp, which has a meaning for ordinary
  // numbers only.
  if (mpfr_nan_p(value)) return {Pack(false, ExtendedExponentMask, 0), true};
  const bool negative = mpfr_signbit(value) != 0;
  if (mpfr_inf_p(value)) return {Pack(negative, ExtendedExponentMask, ExtendedIntegerBit), false};
  if (mpfr_zero_p(value)) return {Pack(negative, 0, 0), false};
  // Back from MPFR's convention to the x87's: 1.5 is 0.75 * 2^1 in MPFR, so its exponent here is
  // 0. Then last_bit is -63, the scaled significand C000000000000000h and the biased exponent
  // 3FFFh. For 2^-16445 last_bit is -16445, the significand 1 and the biased exponent 0.
  const long exponent = mpfr_get_exp(value) - 1;
  // The significand as an integer: scaled to the last bit of its format (a denormal's
  // last bit is that of the smallest normal).
  const long last_bit = (exponent < kMinExponent ? kMinExponent : exponent) - 63;
  // The sign is already kept in `negative`; the unsigned conversion below needs a magnitude.
  mpfr_abs(scratch_, value, MPFR_RNDN);
  mpfr_mul_2si(scratch_, scratch_, -last_bit, MPFR_RNDN);
  const uint64_t significand = mpfr_get_uj(scratch_, MPFR_RNDN);
  const int biased = exponent < kMinExponent ? 0 : static_cast<int>(exponent) + ExtendedExponentBias;
  return {Pack(negative, biased, significand), false};
}

MpfrResult Mpfr::Apply(Operation operation, ExtendedBits a, ExtendedBits b) {
  Load(a_, a);
  Load(b_, b);
  int ternary = 0;
  switch (operation) {
    case Operation::kAdd: ternary = mpfr_add(result_, a_, b_, MPFR_RNDN); break;
    case Operation::kSubtract: ternary = mpfr_sub(result_, a_, b_, MPFR_RNDN); break;
    case Operation::kMultiply: ternary = mpfr_mul(result_, a_, b_, MPFR_RNDN); break;
    case Operation::kDivide: ternary = mpfr_div(result_, a_, b_, MPFR_RNDN); break;
  }
  // The operation has rounded to 64 bits, but a denormal has fewer. The ternary value tells which
  // way that first rounding went, so this second step gives what a single rounding of the exact
  // result would. It relies on the exponent minimum set by the constructor.
  mpfr_subnormalize(result_, ternary, MPFR_RNDN);
  return Store(result_);
}

std::partial_ordering Mpfr::Compare(ExtendedBits a, ExtendedBits b) {
  Load(a_, a);
  Load(b_, b);
  // This test comes first because mpfr_cmp returns 0 for a NaN, which would read as equivalent.
  // Zeros of opposite sign do compare as equivalent.
  if (mpfr_unordered_p(a_, b_)) return std::partial_ordering::unordered;
  const int order = mpfr_cmp(a_, b_);
  if (order < 0) return std::partial_ordering::less;
  return order > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
}

MpfrResult Mpfr::FromInt16(int16_t value) {
  // Exact, as 16 bits fit in 64; a float's 24 bits do too, and even its denormals are normal
  // values here.
  mpfr_set_si(result_, value, MPFR_RNDN);
  return Store(result_);
}

MpfrResult Mpfr::FromFloat(float value) {
  mpfr_set_flt(result_, value, MPFR_RNDN);
  return Store(result_);
}

Int32Conversion Mpfr::ToInt32(ExtendedBits value) {
  Load(a_, value);
  if (mpfr_nan_p(a_) || mpfr_inf_p(a_)) return {Int32Indefinite, false};
  mpfr_rint(result_, a_, MPFR_RNDN);  // to an integer, ties to even
  // The check follows the rounding, since rounding can leave the range: 2147483647.5 becomes
  // 2147483648 and is invalid, while -2147483648.5 goes to the even -2147483648 and is valid. This
  // first test guards mpfr_get_si; where long has 64 bits, the int32_t limits still need the
  // second one.
  if (!mpfr_fits_slong_p(result_, MPFR_RNDN)) return {Int32Indefinite, false};
  const long integer = mpfr_get_si(result_, MPFR_RNDN);
  if (integer < INT32_MIN || integer > INT32_MAX) return {Int32Indefinite, false};
  return {static_cast<int32_t>(integer), true};
}

ExtendedBits Mpfr::Parse(const char* text) {
  // Base 0 lets the prefix choose the base. The whole text must be a number, otherwise the process
  // aborts.
  if (mpfr_set_str(result_, text, 0, MPFR_RNDN) != 0) {
    std::fprintf(stderr, "not a number: %s\n", text);
    std::abort();
  }
  return Store(result_).bits;
}

ExtendedBits Mpfr::NarrowToFloat48(ExtendedBits value) {
  const int biased = BiasedExponent(value);
  if (biased == ExtendedExponentMask) return value;
  Load(a_, value);
  if (mpfr_zero_p(a_)) return Pack(false, 0, 0);
  // Scaled so that the 40 kept bits are the integer part, rounded with ties away from
  // zero, and scaled back.
  const mpfr_exp_t exponent = mpfr_get_exp(a_);
  // For 1 + 2^-40 the MPFR exponent is 1, so the scaled value is 2^39 + 0.5. It rounds to 2^39 + 1
  // and scales back to 1 + 2^-39, where ties to even would have given 1.
  mpfr_mul_2si(result_, a_, 40 - exponent, MPFR_RNDN);
  mpfr_round(result_, result_);
  mpfr_mul_2si(result_, result_, exponent - 40, MPFR_RNDN);
  mpfr_abs(scratch_, result_, MPFR_RNDN);
  // The range is tested on the rounded magnitude, because rounding can carry into the next power
  // of two: 2^127 - 2^80 rounds up to 2^127 and so becomes an infinity.
  if (mpfr_cmp_si_2exp(scratch_, 1, -128) < 0) return Pack(false, 0, 0);
  if (mpfr_cmp_si_2exp(scratch_, 1, 127) >= 0) {
    return Pack(mpfr_signbit(result_) != 0, ExtendedExponentMask, ExtendedIntegerBit);
  }
  return Store(result_).bits;
}

// ---- the machine's x87 -----------------------------------------------------------------

namespace x87 {

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64

namespace {

// A long double in memory is the significand, then the sign and exponent (little-endian).
long double Load(ExtendedBits bits) {
  long double value = 0;
  // Copying the ten bytes keeps the pattern as it is, with no conversion. The rest of a long
  // double is padding.
  std::memcpy(&value, &bits.significand, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &bits.sign_exponent, 2);
  return value;
}

ExtendedBits Store(long double value) {
  ExtendedBits bits;
  std::memcpy(&bits.significand, &value, 8);
  std::memcpy(&bits.sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  return bits;
}

}  // namespace

std::optional<uint16_t> UseProgramControlWord() {
  uint16_t now;
  // The word stays in force after the return, so it governs the rounding and precision of later
  // Apply and ToInt32 calls on the same thread.
  __asm__ volatile("fldcw %1\n\tfnstcw %0" : "=m"(now) : "m"(kProgramControlWord));
  return now;
}

// a in ST(0), b in ST(1): ST(0) = ST(0) op ST(1).
std::optional<ExtendedBits> Apply(Operation operation, ExtendedBits a, ExtendedBits b) {
  const long double x = Load(a);
  const long double y = Load(b);
  long double result = 0;
  switch (operation) {
    case Operation::kAdd: __asm__("fadd %%st(1), %%st" : "=t"(result) : "0"(x), "u"(y)); break;
    case Operation::kSubtract: __asm__("fsub %%st(1), %%st" : "=t"(result) : "0"(x), "u"(y)); break;
    case Operation::kMultiply: __asm__("fmul %%st(1), %%st" : "=t"(result) : "0"(x), "u"(y)); break;
    case Operation::kDivide: __asm__("fdiv %%st(1), %%st" : "=t"(result) : "0"(x), "u"(y)); break;
  }
  return Store(result);
}

// fucomip of a (ST(0)) with b (ST(1)): unordered sets PF, equal ZF, below CF.
std::optional<std::partial_ordering> Compare(ExtendedBits a, ExtendedBits b) {
  const long double x = Load(a);
  const long double y = Load(b);
  uint8_t below, equal, unordered;
  __asm__("fucomip %%st(1), %%st\n\tsetb %0\n\tsete %1\n\tsetp %2"
          : "=q"(below), "=q"(equal), "=q"(unordered)
          : "t"(x), "u"(y)
          : "st", "cc");
  // An unordered comparison sets ZF and CF along with PF, so it has to be ruled out before the
  // other two flags mean anything. The "st" clobber above tells the compiler that the instruction
  // popped a.
  if (unordered) return std::partial_ordering::unordered;
  if (equal) return std::partial_ordering::equivalent;
  return below ? std::partial_ordering::less : std::partial_ordering::greater;
}

std::optional<ExtendedBits> FromInt16(int16_t value) {
  long double result;
  __asm__("filds %1" : "=t"(result) : "m"(value));
  return Store(result);
}

std::optional<ExtendedBits> FromFloat(float value) {
  long double result;
  __asm__("flds %1" : "=t"(result) : "m"(value));
  return Store(result);
}

// fistp, with the invalid-operation flag of the status word (bit 0) read after it.
std::optional<Int32Conversion> ToInt32(ExtendedBits value) {
  const long double x = Load(value);
  int32_t result;
  uint16_t status;
  // The exception flags are sticky, so fnclex clears what an earlier operation such as 0/0 may
  // have left. The flag is needed because the indefinite has the same bits as a valid -2^31.
  __asm__ volatile("fnclex\n\tfistpl %0\n\tfnstsw %1"
                   : "=m"(result), "=m"(status)
                   : "t"(x)
                   : "st");
  return Int32Conversion{result, (status & 1) == 0};
}

#else

// Also chosen on x86 when the compiler's long double has another format, for instance one of 8
// bytes.
std::optional<uint16_t> UseProgramControlWord() { return std::nullopt; }
std::optional<ExtendedBits> Apply(Operation, ExtendedBits, ExtendedBits) { return std::nullopt; }
std::optional<std::partial_ordering> Compare(ExtendedBits, ExtendedBits) { return std::nullopt; }
std::optional<ExtendedBits> FromInt16(int16_t) { return std::nullopt; }
std::optional<ExtendedBits> FromFloat(float) { return std::nullopt; }
std::optional<Int32Conversion> ToInt32(ExtendedBits) { return std::nullopt; }

#endif

}  // namespace x87

}  // namespace extended_reference
