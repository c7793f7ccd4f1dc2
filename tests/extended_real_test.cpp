// The extended real (platform/extended_real.h) against two references, bit for bit: the
// machine's own x87 (on x86 hosts) and GNU MPFR (on every host), which are held against
// each other as well. Random operands from a fixed seed, weighted toward the hard cases
// (ties at the 64th bit, carries into the exponent, sums and products at the edges of
// the range and among the denormals), and tables of the cases that matter by name.
//
// MORV_EXTENDED_OPERANDS=N sets the number of random operands (or pairs) per operation;
// the default keeps the run to a few seconds. The README gives the long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "platform/extended_real.h"
#include "support/extended_reference.h"

namespace {

using extended_reference::Format;
using extended_reference::Int32Conversion;
using extended_reference::IsNaN;
using extended_reference::Mpfr;
using extended_reference::MpfrResult;
using extended_reference::NameOf;
using extended_reference::Operation;
using extended_reference::Real;
using extended_reference::SameBits;
namespace x87 = extended_reference::x87;

// The x87 format stores the leading one of the significand explicitly, in its top bit. Normal
// numbers, infinities and NaNs have it set; zeros and denormals have it clear.
constexpr uint64_t kIntegerBit = ExtendedIntegerBit;
// Biased exponent 0 is kept for zeros and denormals and the all-ones exponent for infinities and
// NaNs, so normal numbers run from biased 1 to one below the mask: -16382 to 16383.
constexpr int32_t kMinExponent = 1 - ExtendedExponentBias;
constexpr int32_t kMaxExponent = ExtendedExponentMask - 1 - ExtendedExponentBias;

constexpr ExtendedBits kZero = {0, 0};
constexpr ExtendedBits kInfinity = {ExtendedExponentMask, kIntegerBit};
// The negative quiet NaN that the x87 delivers for a masked invalid operation, such as 0 * inf.
// Its sign bit is part of the expected result.
constexpr ExtendedBits kRealIndefinite = {0xFFFF, 0xC000000000000000};
constexpr ExtendedBits kSmallestDenormal = {0, 1};
constexpr ExtendedBits kLargestDenormal = {0, kIntegerBit - 1};
const ExtendedBits kOne = Real(kIntegerBit, 0);
const ExtendedBits kSmallestNormal = Real(kIntegerBit, kMinExponent);
const ExtendedBits kLargest = Real(~uint64_t{0}, kMaxExponent);

// Sets the sign bit and does not flip it, so a value that is already negative, such as
// kRealIndefinite, comes back unchanged.
constexpr ExtendedBits Negative(ExtendedBits x) {
  return {static_cast<uint16_t>(x.sign_exponent | ExtendedSign), x.significand};
}

// Text that does not start with a number makes atol return 0. The random loops then run no cases,
// and the tables of named cases are what remains.
long OperandCount() {
  const char* text = std::getenv("MORV_EXTENDED_OPERANDS");
  return text != nullptr ? std::atol(text) : 250000;
}

// Operands and result cross as raw bits, so the sign of a zero and the payload of a NaN reach the
// comparison intact.
ExtendedBits Ours(Operation operation, ExtendedBits a, ExtendedBits b) {
  const ExtendedReal x = ExtendedFromBits(a);
  const ExtendedReal y = ExtendedFromBits(b);
  switch (operation) {
    case Operation::kAdd: return ExtendedBitsOf(x + y);
    case Operation::kSubtract: return ExtendedBitsOf(x - y);
    case Operation::kMultiply: return ExtendedBitsOf(x * y);
    case Operation::kDivide: return ExtendedBitsOf(x / y);
  }
  return kZero;
}

// std::partial_ordering is a class and cannot be switched on, hence the chain of tests. What is
// left at the end is unordered, the result when an operand is a NaN.
const char* NameOf(std::partial_ordering order) {
  if (order == std::partial_ordering::less) return "less";
  if (order == std::partial_ordering::greater) return "greater";
  if (order == std::partial_ordering::equivalent) return "equal";
  return "unordered";
}

// ---- operands ---------------------------------------------------------------------------

class OperandSource {
 public:
  // Each draw advances the one generator, so one more or one fewer draw in a method changes the
  // operands that come after it, even with the same seed.
  explicit OperandSource(uint64_t seed) : random_(seed) {}

  // Any encoding the x87 produces, the biased exponent uniform: zeros, denormals,
  // infinities and NaNs among them.
  ExtendedBits AnyEncoding() {
    const int biased = static_cast<int>(Below(ExtendedExponentMask + 1));
    uint64_t significand = Significand();
    if (biased == 0) {
      // The exponent decides what the integer bit must be. Biased 0 needs it clear, as a denormal
      // or zero; the others need it set, since a nonzero exponent without it is an encoding the
      // x87 does not produce. A quarter of the draws at the top exponent become infinities, which
      // chance would almost never give.
      significand &= ~kIntegerBit;
    } else if (biased == ExtendedExponentMask && Below(4) == 0) {
      significand = kIntegerBit;
    } else {
      significand |= kIntegerBit;
    }
    return Pack(Sign(), biased, significand);
  }

  // A finite nonzero value in [2^exponent, 2^(exponent + 1)); shifted into a denormal
  // below the normal range.
  ExtendedBits Near(int32_t exponent) { return Make(Sign(), exponent, Significand() | kIntegerBit); }

  ExtendedBits Special() {
    // The payload is the part below the quiet bit. A signalling NaN with payload 0 would be the
    // encoding of an infinity, so 1 takes its place below.
    const uint64_t payload = random_() & (ExtendedQuietBit - 1);
    const ExtendedBits kinds[] = {
        kZero,
        kInfinity,
        {ExtendedExponentMask, kIntegerBit | ExtendedQuietBit | payload},  // quiet NaN
        {ExtendedExponentMask, kIntegerBit | (payload == 0 ? 1 : payload)},  // signalling
        kSmallestDenormal,
        {0, Significand() & ~kIntegerBit},  // a denormal (or zero)
        kLargestDenormal,
        kSmallestNormal,
        kLargest,
        kOne,
        kRealIndefinite,
    };
    const ExtendedBits chosen = kinds[Below(std::size(kinds))];
    // The indefinite is negative already, so it is the one kind for which this draw makes no
    // difference.
    return Sign() ? Negative(chosen) : chosen;
  }

  std::pair<ExtendedBits, ExtendedBits> Pair(Operation operation) {
    // Eight strategies, equally likely; the default branch is the eighth. The operation matters to
    // AtTheEdges alone, because the exponents that lead to a given result differ between a sum, a
    // product and a quotient.
    switch (Below(8)) {
      case 0: return {AnyEncoding(), AnyEncoding()};
      case 1: return {Near(Spread(64)), Near(Spread(64))};
      case 2: {
        // Close exponents: alignment, cancellation, and the lost bits at 64 and 128
        // places.
        const int32_t exponent = Spread(200);
        // The second exponent lies up to 140 places to either side of the first, so the smaller
        // operand may overlap the larger, touch its last bit or fall wholly below it. Neither
        // operand comes near overflow.
        return {Near(exponent), Near(exponent - Spread(140))};
      }
      case 3: return AtTheEdges(operation);
      case 4: {
        // A sum that is an exact tie: b's lowest bit is half a unit of a's last place.
        const int32_t exponent = Spread(64);
        const int bits = 1 + static_cast<int>(Below(64));
        // The unit of a's last place is 2^(exponent - 63), and b's lowest set bit must weigh
        // 2^(exponent - 64). With bits = 1, b is exactly that power; with bits = 64 its top bit
        // weighs 2^(exponent - 1), and its lowest still 2^(exponent - 64).
        return {Near(exponent), Make(Sign(), exponent - 64 + bits - 1, Short(bits))};
      }
      case 5: {
        // Short significands: products that need exactly 65 bits (an exact tie), 64 (exact)
        // or 66, and their quotients.
        const int bits = 1 + static_cast<int>(Below(64));
        // Two odd significands of m and n bits have an odd product of m + n - 1 or m + n bits.
        // With bits = 33 and other = 32 that is 64 or 65. The clamp is for the ends: bits = 1
        // could ask for 65 and bits = 64 for 0.
        const int other = std::clamp(65 - bits + Spread(1), 1, 64);
        return {Make(Sign(), Spread(64), Short(bits)), Make(Sign(), Spread(64), Short(other))};
      }
      // The second operand is special each time and the first about half the time, so special
      // values meet both ordinary numbers and one another.
      case 6: return {Below(2) ? Special() : Near(Spread(64)), Special()};
      default: {
        // Equal magnitudes, or a few units of the last place apart.
        const ExtendedBits a = Near(Spread(64));
        ExtendedBits b = a;
        // A negative Spread converts modulo 2^64, so adding it subtracts. Setting the integer bit
        // again keeps b normal when the sum wraps past 2^64 or drops below 2^63; the exponent
        // stays a's, so in those rare cases the two lie far apart.
        b.significand = (a.significand + Spread(3)) | kIntegerBit;
        if (Sign()) b.sign_exponent ^= ExtendedSign;
        return Below(2) ? std::pair{a, b} : std::pair{b, a};
      }
    }
  }

  // A value whose conversion to a 32-bit integer is interesting: near the 32-bit limits,
  // a half more than an integer, or one unit of the last place from that.
  ExtendedBits NearInt32() {
    switch (Below(4)) {
      case 0: return AnyEncoding();
      // Exponents from -3 to 33, which is from an eighth to just under 2^34: values that round to
      // 0 or 1, the whole 32-bit range and some beyond it.
      case 1: return Near(-3 + static_cast<int32_t>(Below(37)));
      default: {
        // Half of these integers lie within 4 of 2^31, where the answer turns from a number into
        // the indefinite; the others are spread over 32 bits.
        const uint64_t integer = Below(2) ? (uint64_t{1} << 31) + Spread(4) : Below(uint64_t{1} << 32);
        const uint64_t twice = 2 * integer + 1;  // the value times 2
        // The doubled value is odd and so not zero, which keeps the shift below 64. For integer 4
        // it is 9, the shift is 60, the significand 0x9000000000000000 and the exponent 63 - 60 -
        // 1 = 2, which is 1.125 * 4 = 4.5.
        const int shift = std::countl_zero(twice);
        uint64_t significand = twice << shift;
        const uint64_t nudged = significand + Spread(1);
        // For integer 0 the value is 0.5 with significand 2^63, and one unit less would clear the
        // top bit. The plain tie is kept then, since Pack needs a normalized significand here.
        if ((nudged & kIntegerBit) != 0) significand = nudged;
        return Pack(Sign(), 63 - shift - 1 + ExtendedExponentBias, significand);
      }
    }
  }

  uint32_t Bits32() { return static_cast<uint32_t>(random_()); }

 private:
  // Picks the exponent of the result first and then operands that lead to it. The targets run from
  // one below the largest exponent to one above it, or from 68 below the smallest normal exponent
  // to 3 above; the smallest denormal is 63 below.
  std::pair<ExtendedBits, ExtendedBits> AtTheEdges(Operation operation) {
    // A result exponent at overflow, among the denormals, or below them.
    const int32_t target = Below(2) ? kMaxExponent - 1 + static_cast<int32_t>(Below(3))
                                    : kMinExponent - 68 + static_cast<int32_t>(Below(72));
    switch (operation) {
      case Operation::kAdd:
      case Operation::kSubtract: return {Near(target), Near(target - static_cast<int32_t>(Below(3)))};
      case Operation::kMultiply: {
        // The exponents add up to the target whatever a is. Half the target is at most 8225 in
        // size, so with 8000 more both operands remain normal numbers.
        const int32_t a = target / 2 + Spread(8000);
        return {Near(a), Near(target - a)};
      }
      case Operation::kDivide: {
        const int32_t a = target + Spread(8000);
        // The divisor's exponent is taken from the clamped value, not from a, so the two still
        // differ by the target. The lower limit lies within the 63 places of the denormals, which
        // leaves the dividend some bits of its own.
        const int32_t a_in_range = std::clamp(a, kMinExponent - 60, kMaxExponent);
        return {Near(a_in_range), Near(a_in_range - target)};
      }
    }
    return {kZero, kZero};
  }

  // Significand bits in patterns that make ties, carries and cancellations likely.
  uint64_t Significand() {
    const uint64_t r = random_();
    switch (Below(8)) {
      case 0: return r & random_() & random_();  // sparse
      case 1: return r | random_() | random_();  // dense
      case 2: {                                  // one run of ones (or of zeros)
        // The run covers the bits low to high, both included, and both stay within 0 to 63, so no
        // shift reaches 64. With low 4 and high 7 it is 0xFF & ~0xF = 0xF0. The lowest bit of r
        // chooses between the run and its complement.
        const int low = static_cast<int>(Below(64));
        const int high = low + static_cast<int>(Below(64 - low));
        const uint64_t run = (~uint64_t{0} >> (63 - high)) & (~uint64_t{0} << low);
        return (r & 1) != 0 ? run : ~run;
      }
      case 3: return kIntegerBit + Below(256);      // just above a power of two
      case 4: return ~uint64_t{0} - Below(256);     // just below one
      // The low 24 bits become 0x7FFFFF, 0x800000 or 0x800001: just under, exactly or just over
      // half a unit of bit 24, and so around a tie when the value is cut to 40 bits.
      case 5: return (r & ~uint64_t{0xFFFFFF}) | (0x800000 + Spread(1));  // Float48's half
      default: return r;
    }
  }

  // `bits` significant bits (1..64): the top one and the lowest one set.
  uint64_t Short(int bits) {
    // For bits = 3 the mask keeps the top three bits and the last line sets bit 61, giving the
    // pattern 1?1 and zeros below. For bits = 1 the top and the lowest bit are the same one.
    uint64_t significand = random_() | kIntegerBit;
    if (bits < 64) significand &= ~uint64_t{0} << (64 - bits);
    return significand | uint64_t{1} << (64 - bits);
  }

  static ExtendedBits Pack(bool negative, int biased, uint64_t significand) {
    return {static_cast<uint16_t>((negative ? ExtendedSign : 0) | biased), significand};
  }

  // significand (top bit set) * 2^(exponent - 63), as a denormal below the normal range.
  static ExtendedBits Make(bool negative, int32_t exponent, uint64_t significand) {
    // A request beyond the range is held at the largest finite exponent, so overflow has to come
    // from the operation under test and not from an operand.
    exponent = std::min(exponent, kMaxExponent);
    if (exponent >= kMinExponent) return Pack(negative, exponent + ExtendedExponentBias, significand);
    // Denormals share the scale of kMinExponent, so the significand moves right by the distance
    // below it. Three places below, 0x8000000000000000 becomes 0x1000000000000000 with biased
    // exponent 0.
    const int32_t shift = kMinExponent - exponent;
    // Shifting a 64-bit value by 64 or more is undefined in C++, so those distances are answered
    // with 0 directly. The next line turns a 0 into the smallest denormal, which keeps the promise
    // of a nonzero operand.
    significand = shift < 64 ? significand >> shift : 0;
    return Pack(negative, 0, significand == 0 ? 1 : significand);
  }

  // n must not be 0, as it is the divisor. Spread builds on this and includes both ends: Spread(1)
  // gives -1, 0 or 1.
  uint64_t Below(uint64_t n) { return random_() % n; }
  int32_t Spread(int32_t n) { return static_cast<int32_t>(Below(2 * n + 1)) - n; }
  bool Sign() { return (random_() & 1) != 0; }

  std::mt19937_64 random_;
};

// ---- the checks ---------------------------------------------------------------------------

std::string Show(ExtendedBits bits) { return Format(bits); }
std::string Show(MpfrResult result) { return result.nan ? "NaN" : Format(result.bits); }
std::string Show(std::partial_ordering order) { return NameOf(order); }
std::string Show(Int32Conversion conversion) {
  return std::to_string(conversion.value) + (conversion.valid ? "" : " (invalid)");
}
// The overloads for single values have to be declared above this template. For
// std::partial_ordering, argument-dependent lookup searches namespace std and would not find one
// declared later.
template <typename Value>
std::string Show(const std::optional<Value>& value) {
  // The text brings its own comma and label, so callers append it directly and a host without an
  // x87 result prints nothing.
  return value ? ", x87 " + Show(*value) : std::string();
}

// Whether a result is what a reference says; MPFR's NaNs have no sign or payload.
bool Matches(ExtendedBits ours, MpfrResult mpfr) {
  // Where MPFR says NaN, any NaN passes, whatever its sign and payload. Those bits are held by the
  // x87 comparison and by the table of written-out results.
  return mpfr.nan ? IsNaN(ours) : SameBits(ours, mpfr.bits);
}
bool Matches(ExtendedBits ours, const std::optional<ExtendedBits>& machine) {
  // A missing machine result counts as agreement, so hosts without an x87 are judged by MPFR
  // alone.
  return !machine || SameBits(ours, *machine);
}
bool Matches(Int32Conversion ours, Int32Conversion reference) {
  return ours.value == reference.value && ours.valid == reference.valid;
}

// A test draws operands, hands them to one of the Expect methods, and these pass the verdict to
// Count. GoogleTest builds a new fixture for each test, so the counters and the operand sequence
// start afresh and a test's operands do not depend on which tests ran before it.
class ExtendedRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs' setting. Linux starts a process with it; the test does not rely on it.
    if (const std::optional<uint16_t> control_word = x87::UseProgramControlWord()) {
      ASSERT_EQ(*control_word, x87::kProgramControlWord);
    }
  }

  void TearDown() override {
    // Past the first ten differences Count adds no failure of its own, so the total is reported
    // here.
    EXPECT_EQ(failures_, 0) << failures_ << " of " << checked_ << " cases differ";
  }

  // a op b: ours against each reference, and the references against each other.
  void ExpectAgreement(Operation operation, ExtendedBits a, ExtendedBits b) {
    const ExtendedBits ours = Ours(operation, a, b);
    const MpfrResult mpfr = mpfr_.Apply(operation, a, b);
    const std::optional<ExtendedBits> machine = x87::Apply(operation, a, b);
    Count(Matches(ours, mpfr) && Matches(ours, machine) && (!machine || Matches(*machine, mpfr)),
          [&] {
            return Format(a) + " " + NameOf(operation) + " " + Format(b) + ": ours " +
                   Show(ours) + ", MPFR " + Show(mpfr) + Show(machine);
          });
  }

  // <=> and each of the six operators, against the references.
  void ExpectComparisonAgreement(ExtendedBits a, ExtendedBits b) {
    const ExtendedReal x = ExtendedFromBits(a);
    const ExtendedReal y = ExtendedFromBits(b);
    const std::partial_ordering ours = x <=> y;
    // Each operator must give what <=> implies. When a NaN makes the order unordered, comparing it
    // with 0 is false in each form except !=, so x != y must be true and the other five false.
    const bool operators_agree = (x < y) == (ours < 0) && (x <= y) == (ours <= 0) &&
                                 (x > y) == (ours > 0) && (x >= y) == (ours >= 0) &&
                                 (x == y) == (ours == 0) && (x != y) == (ours != 0);
    const std::partial_ordering mpfr = mpfr_.Compare(a, b);
    const std::optional<std::partial_ordering> machine = x87::Compare(a, b);
    Count(operators_agree && ours == mpfr && (!machine || ours == *machine), [&] {
      return Format(a) + " <=> " + Format(b) + ": ours " + Show(ours) +
             (operators_agree ? "" : " (an operator says otherwise)") + ", MPFR " + Show(mpfr) +
             Show(machine);
    });
  }

  // ConvertToInt32 and FitsInt32 against the references' integer and invalid flag.
  void ExpectInt32Agreement(ExtendedBits value) {
    const ExtendedReal x = ExtendedFromBits(value);
    // The number and whether it fits are checked together, since a value that does not fit still
    // converts to a definite integer, INT32_MIN.
    const Int32Conversion ours = {ConvertToInt32(x), FitsInt32(x)};
    const Int32Conversion mpfr = mpfr_.ToInt32(value);
    const std::optional<Int32Conversion> machine = x87::ToInt32(value);
    Count(Matches(ours, mpfr) && (!machine || Matches(ours, *machine)), [&] {
      return Format(value) + " to int32: ours " + Show(ours) + ", MPFR " + Show(mpfr) +
             Show(machine);
    });
  }

  // Takes finished results instead of an operand, because the loads start from different types, a
  // 16-bit integer or a float, and each caller has to run its own conversions.
  void ExpectLoadAgreement(const std::string& what, ExtendedBits ours, MpfrResult mpfr,
                           const std::optional<ExtendedBits>& machine) {
    Count(Matches(ours, mpfr) && Matches(ours, machine),
          [&] { return what + ": ours " + Show(ours) + ", MPFR " + Show(mpfr) + Show(machine); });
  }

  // Every case is counted; the first few differences are shown.
  template <typename Describe>
  void Count(bool agree, const Describe& describe) {
    // The description comes as a callable and is run for the differences that are shown, so the
    // agreeing cases, hundreds of thousands in a run, do not pay for building strings.
    ++checked_;
    if (agree) return;
    if (++failures_ <= kShownFailures) ADD_FAILURE() << describe();
  }

  static constexpr long kShownFailures = 10;
  Mpfr mpfr_;
  OperandSource operands_{20240917};
  long checked_ = 0;
  long failures_ = 0;
};

// ---- + - * / ---------------------------------------------------------------------------

class ArithmeticTest : public ExtendedRealTest,
                       public ::testing::WithParamInterface<Operation> {};

TEST_P(ArithmeticTest, RandomOperandsAgreeBitForBit) {
  const long count = OperandCount();
  for (long i = 0; i < count; ++i) {
    // The default count makes 250000 pairs for each of the four operations, a million in all. The
    // operation goes to Pair as well, so that the edge cases fit it.
    const auto [a, b] = operands_.Pair(GetParam());
    ExpectAgreement(GetParam(), a, b);
  }
}

// GoogleTest appends this to the test's name, as in RandomOperandsAgreeBitForBit/Add, and takes
// only letters, digits and underscores there, hence words and not operator signs.
std::string OperationName(const ::testing::TestParamInfo<Operation>& info) {
  switch (info.param) {
    case Operation::kAdd: return "Add";
    case Operation::kSubtract: return "Subtract";
    case Operation::kMultiply: return "Multiply";
    case Operation::kDivide: return "Divide";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Operations, ArithmeticTest,
                         ::testing::Values(Operation::kAdd, Operation::kSubtract,
                                           Operation::kMultiply, Operation::kDivide),
                         OperationName);

// The cases named: each against the references.
TEST_F(ExtendedRealTest, HardCasesAgreeBitForBit) {
  constexpr uint64_t kAllOnes = ~uint64_t{0};
  struct Row {
    const char* what;
    Operation operation;
    ExtendedBits a, b;
  };
  // Real(kIntegerBit, e) is 2^e. The last place of 1 weighs 2^-63, so adding 2^-64 is a tie; just
  // below 1 the unit is 2^-64, so there the tie is 2^-65. In the squared row, bit 31 weighs 2^-32,
  // and (1 + 2^-32)^2 = 1 + 2^-31 + 2^-64 ends in exactly half a unit.
  const Row kRows[] = {
      {"1 + half a unit: a tie, to the even 1", Operation::kAdd, kOne, Real(kIntegerBit, -64)},
      {"odd + half a unit: a tie, up to even", Operation::kAdd, Real(kIntegerBit + 1, 0),
       Real(kIntegerBit, -64)},
      {"just over a tie", Operation::kAdd, kOne, Real(kIntegerBit + 1, -64)},
      {"just under a tie", Operation::kAdd, kOne, Real(kAllOnes, -65)},
      {"1 - half a unit of the values below 1: a tie, to 1", Operation::kSubtract, kOne, Real(kIntegerBit, -65)},
      {"far apart: the smaller is lost", Operation::kSubtract, kOne, Real(kIntegerBit, -200)},
      {"all ones + half a unit: the carry reaches the exponent", Operation::kAdd,
       Real(kAllOnes, 0), Real(kIntegerBit, -64)},
      {"(1 + 2^-32)^2: a tie in the product", Operation::kMultiply, Real(kIntegerBit | 1u << 31, 0),
       Real(kIntegerBit | 1u << 31, 0)},
      {"all ones squared", Operation::kMultiply, Real(kAllOnes, 0), Real(kAllOnes, 0)},
      {"1 / 3", Operation::kDivide, kOne, Real(0xC000000000000000, 1)},
      {"2 / 3", Operation::kDivide, Real(kIntegerBit, 1), Real(0xC000000000000000, 1)},
      {"1 / (1 - 2^-64)", Operation::kDivide, kOne, Real(kAllOnes, -1)},
      {"the largest + half its unit: overflow by rounding", Operation::kAdd, kLargest,
       Real(kIntegerBit, kMaxExponent - 64)},
      {"the largest + the largest", Operation::kAdd, kLargest, kLargest},
      {"the largest * (1 + 2^-63)", Operation::kMultiply, kLargest, Real(kIntegerBit + 1, 0)},
      {"the largest / a half", Operation::kDivide, kLargest, Real(kIntegerBit, -1)},
      {"the smallest normal * a half: a denormal", Operation::kMultiply, kSmallestNormal,
       Real(kIntegerBit, -1)},
      {"the smallest denormal * a half: a tie, to zero", Operation::kMultiply, kSmallestDenormal,
       Real(kIntegerBit, -1)},
      {"three smallest denormals * a half: a tie, up to two", Operation::kMultiply, {0, 3},
       Real(kIntegerBit, -1)},
      {"the largest denormal + the smallest: the smallest normal", Operation::kAdd,
       kLargestDenormal, kSmallestDenormal},
      {"the smallest normal - the smallest denormal", Operation::kSubtract, kSmallestNormal,
       kSmallestDenormal},
      {"the smallest normal * (1 - 2^-64): rounds up to normal", Operation::kMultiply,
       kSmallestNormal, Real(kAllOnes, -1)},
      {"a denormal * 2^64", Operation::kMultiply, {0, 0x123456789}, Real(kIntegerBit, 64)},
      {"a denormal / the largest: zero", Operation::kDivide, {0, 0x123456789}, kLargest},
      {"1 / the largest: a denormal", Operation::kDivide, kOne, kLargest},
      {"the largest / the smallest denormal: overflow", Operation::kDivide, kLargest,
       kSmallestDenormal},
      {"far below the denormals: zero", Operation::kMultiply, kSmallestNormal, kSmallestNormal},
      {"a product just below the smallest denormal's half", Operation::kMultiply,
       kSmallestDenormal, Real(kAllOnes, -2)},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    ExpectAgreement(row.operation, row.a, row.b);
    // Negating one operand turns each sum into a difference of magnitudes and the reverse, and
    // flips the sign of the products and quotients, so one row covers two paths.
    ExpectAgreement(row.operation, Negative(row.a), row.b);
  }
}

// Results the coprocessor gives where the arithmetic leaves the numbers, written out:
// the NaNs have payloads that MPFR does not keep.
TEST_F(ExtendedRealTest, ZerosInfinitiesAndNaNsAsTheCoprocessorGivesThem) {
  const ExtendedBits five = Real(0xA000000000000000, 2);
  // Bit 62 tells the NaNs apart: 0xC... is quiet and 0x8... is signalling. Making one quiet sets
  // that bit and keeps the sign and the rest, so 0x8000000000000005 becomes 0xC000000000000005.
  const ExtendedBits quiet = {ExtendedExponentMask, 0xC000000000000001};
  const ExtendedBits quiet_larger = {ExtendedExponentMask, 0xC000000000000002};
  const ExtendedBits signalling = {ExtendedExponentMask, 0x8000000000000005};
  const ExtendedBits signalling_small = {ExtendedExponentMask, 0x8000000000000003};
  const ExtendedBits signalling_large = Negative({ExtendedExponentMask, 0x8000000000000007});
  struct Row {
    const char* what;
    Operation operation;
    ExtendedBits a, b, result;
  };
  // Between two NaNs of one kind the larger significand wins, and a quiet one beats a signalling
  // one whatever the payloads. In the row with two signalling NaNs, 7 beats 3 and the result keeps
  // the minus sign of the 7.
  const Row kRows[] = {
      {"x - x", Operation::kSubtract, five, five, kZero},
      {"-x + x", Operation::kAdd, Negative(five), five, kZero},
      {"-0 + -0", Operation::kAdd, Negative(kZero), Negative(kZero), Negative(kZero)},
      {"-0 - +0", Operation::kSubtract, Negative(kZero), kZero, Negative(kZero)},
      {"+0 - +0", Operation::kSubtract, kZero, kZero, kZero},
      {"-0 + 5", Operation::kAdd, Negative(kZero), five, five},
      {"-0 * 5", Operation::kMultiply, Negative(kZero), five, Negative(kZero)},
      {"0 / -5", Operation::kDivide, kZero, Negative(five), Negative(kZero)},
      {"5 / -0", Operation::kDivide, five, Negative(kZero), Negative(kInfinity)},
      {"5 / inf", Operation::kDivide, five, kInfinity, kZero},
      {"inf * -5", Operation::kMultiply, kInfinity, Negative(five), Negative(kInfinity)},
      {"inf - 5", Operation::kSubtract, kInfinity, five, kInfinity},
      {"inf + inf", Operation::kAdd, kInfinity, kInfinity, kInfinity},
      {"inf - inf", Operation::kSubtract, kInfinity, kInfinity, kRealIndefinite},
      {"inf + -inf", Operation::kAdd, kInfinity, Negative(kInfinity), kRealIndefinite},
      {"0 * inf", Operation::kMultiply, kZero, kInfinity, kRealIndefinite},
      {"0 / 0", Operation::kDivide, kZero, Negative(kZero), kRealIndefinite},
      {"inf / inf", Operation::kDivide, kInfinity, kInfinity, kRealIndefinite},
      {"a NaN passes", Operation::kAdd, five, Negative(quiet), Negative(quiet)},
      {"a NaN is not negated", Operation::kSubtract, five, Negative(quiet), Negative(quiet)},
      {"a signalling NaN becomes quiet", Operation::kMultiply, signalling, five,
       {ExtendedExponentMask, 0xC000000000000005}},
      {"the larger significand", Operation::kAdd, quiet, quiet_larger, quiet_larger},
      {"the larger significand, in either place", Operation::kDivide, quiet_larger, quiet,
       quiet_larger},
      {"equal significands: the positive one", Operation::kAdd, Negative(quiet), quiet, quiet},
      {"a quiet NaN over a signalling one with a larger payload", Operation::kAdd, signalling,
       Negative(quiet), Negative(quiet)},
      {"two signalling NaNs: the larger, made quiet", Operation::kSubtract, signalling_small,
       signalling_large, Negative({ExtendedExponentMask, 0xC000000000000007})},
      {"the indefinite passes", Operation::kMultiply, kRealIndefinite, kOne, kRealIndefinite},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const ExtendedBits ours = Ours(row.operation, row.a, row.b);
    // The written result is compared bit for bit. On a host without an x87 this is what checks a
    // NaN's sign and payload, since the MPFR comparison accepts any NaN.
    EXPECT_TRUE(SameBits(ours, row.result)) << Format(ours) << ", expected " << Format(row.result);
    ExpectAgreement(row.operation, row.a, row.b);
  }
}

// ---- comparisons --------------------------------------------------------------------------

TEST_F(ExtendedRealTest, ComparisonsAgree) {
  // Eleven values, each paired with each in both orders and with either side made negative: 363
  // comparisons. Among them +0 must equal -0, and a NaN must be unordered even with itself.
  const ExtendedBits kCases[] = {kZero,  Negative(kZero),   kSmallestDenormal, kLargestDenormal,
                                 kSmallestNormal, kOne, kLargest, kInfinity, kRealIndefinite,
                                 Real(kIntegerBit + 1, 0), {ExtendedExponentMask, 0x8000000000000001}};
  for (const ExtendedBits a : kCases) {
    for (const ExtendedBits b : kCases) {
      ExpectComparisonAgreement(a, b);
      ExpectComparisonAgreement(Negative(a), b);
      ExpectComparisonAgreement(a, Negative(b));
    }
  }
  const long count = OperandCount();
  for (long i = 0; i < count; ++i) {
    // The pairs made for subtraction suit an ordering too: at the edges of the range their
    // exponents are at most 2 apart, so the significands often decide.
    const auto [a, b] = operands_.Pair(Operation::kSubtract);
    ExpectComparisonAgreement(a, b);
  }
}

// ---- conversions --------------------------------------------------------------------------

TEST_F(ExtendedRealTest, EverySixteenBitIntegerConvertsExactly) {
  // The counter is an int because an int16_t could not pass INT16_MAX, and the loop would not end.
  for (int i = INT16_MIN; i <= INT16_MAX; ++i) {
    const auto value = static_cast<int16_t>(i);
    ExpectLoadAgreement(std::to_string(i), ExtendedBitsOf(ExtendedReal(value)),
                        mpfr_.FromInt16(value), x87::FromInt16(value));
  }
}

// Random bit patterns (denormals, infinities and NaNs among them), and every exponent.
TEST_F(ExtendedRealTest, SinglePrecisionValuesConvertExactly) {
  // The case is named by its bits, since a decimal print would not tell one NaN from another.
  auto expect = [&](uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    char what[32];
    std::snprintf(what, sizeof what, "float %08X", bits);
    ExpectLoadAgreement(what, ExtendedBitsOf(ExtendedReal(value)), mpfr_.FromFloat(value),
                        x87::FromFloat(value));
  };
  // All 256 exponents with five fractions and both signs, 2560 floats. Exponent 0 gives the zeros
  // and denormals. Exponent 255 gives the infinities and NaNs, where fraction 0x400000 is the
  // quiet bit alone and 0x000001 a signalling NaN.
  for (uint32_t exponent = 0; exponent < 256; ++exponent) {
    for (const uint32_t fraction : {0x000000u, 0x000001u, 0x400000u, 0x7FFFFFu, 0x3FFFFFu}) {
      expect(exponent << 23 | fraction);
      expect(0x80000000u | exponent << 23 | fraction);
    }
  }
  const long count = OperandCount();
  for (long i = 0; i < count; ++i) expect(operands_.Bits32());
  // The constants the star field uses, on every host.
  EXPECT_TRUE(SameBits(ExtendedBitsOf(ExtendedReal(100.0f)), Real(0xC800000000000000, 6)));
  // 0xE000000000000000 is 1.75 with the leading one in the top bit, and 1.75 * 2^2 = 7.
  EXPECT_TRUE(SameBits(ExtendedBitsOf(ExtendedReal(7.0f)), Real(0xE000000000000000, 2)));
}

TEST_F(ExtendedRealTest, ConversionToInt32RoundsTiesToEvenOrGivesTheIndefinite) {
  // The decimal text is read by MPFR, not written as a double literal, which would round a value
  // such as 120.623 to 53 bits before the test began.
  auto parse = [&](const char* text) { return mpfr_.Parse(text); };
  struct Row {
    const char* what;
    ExtendedBits value;
    // INT32_MIN is both the proper result for -2^31 and the indefinite, so the integer alone
    // cannot tell them apart and each row states whether the value fits.
    bool fits;
    int32_t converted;
  };
  // Fitting is judged after rounding: 2147483647.4 rounds down and fits, 2147483647.5 ties to the
  // even 2^31 and does not. In Real(0x8000000080000001, 31, true) bit 31 weighs a half and bit 0
  // weighs 2^-32, so the value is just past the tie and rounds to -2^31 - 1, out of range.
  const Row kRows[] = {
      {"4.5", parse("4.5"), true, 4},
      {"5.5", parse("5.5"), true, 6},
      {"-0.5", parse("-0.5"), true, 0},
      {"-1.5", parse("-1.5"), true, -2},
      {"-2.5", parse("-2.5"), true, -2},
      {"0.5", parse("0.5"), true, 0},
      {"just over 0.5", Real(kIntegerBit + 1, -1), true, 1},
      {"2.5 and one unit", Real(0xA000000000000001, 1), true, 3},
      {"120.623", parse("120.623"), true, 121},
      {"2147483647.4", parse("2147483647.4"), true, INT32_MAX},
      {"-2^31", parse("-2147483648"), true, INT32_MIN},
      {"-2^31 - 0.5: the tie goes to the even -2^31", parse("-2147483648.5"), true, INT32_MIN},
      {"2^31 - 0.5 would be 2^31: the indefinite", parse("2147483647.5"), false, INT32_MIN},
      {"2^31", parse("2147483648"), false, INT32_MIN},
      {"-2^31 - 0.5 and one unit", Real(0x8000000080000001, 31, true), false, INT32_MIN},
      {"2^32", parse("4294967296"), false, INT32_MIN},
      {"-0", Negative(kZero), true, 0},
      {"a denormal", kLargestDenormal, true, 0},
      {"the largest", kLargest, false, INT32_MIN},
      {"an infinity", Negative(kInfinity), false, INT32_MIN},
      {"a NaN", kRealIndefinite, false, INT32_MIN},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const ExtendedReal value = ExtendedFromBits(row.value);
    EXPECT_EQ(FitsInt32(value), row.fits);
    EXPECT_EQ(ConvertToInt32(value), row.converted);
    ExpectInt32Agreement(row.value);
  }
  const long count = OperandCount();
  for (long i = 0; i < count; ++i) ExpectInt32Agreement(operands_.NearInt32());
}

// Hosts with a 128-bit integer take their wide products from it; the 32-bit halves that
// every other host uses are held against it here.
TEST(WideProductTest, PortableProductIsExact) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  std::mt19937_64 random(5);
  // The portable product works on 32-bit halves, so the edges include the largest value of one
  // half and the first that needs the other, where a carry between the halves is easily lost.
  const uint64_t kEdges[] = {0, 1, 0xFFFFFFFF, 0x100000000, kIntegerBit, ~uint64_t{0}};
  // An ASSERT in a lambda leaves the lambda and not the test, so after a difference in the high
  // half the low half is skipped and the loops go on with the next pair.
  auto expect = [](uint64_t a, uint64_t b) {
    uint64_t high;
    uint64_t low;
    extended_real_detail::MultiplyWidePortable(a, b, &high, &low);
    // One factor is widened before the multiplication; otherwise the product would be cut to 64
    // bits and the high half would be 0.
    const Wide product = static_cast<Wide>(a) * b;
    ASSERT_EQ(high, static_cast<uint64_t>(product >> 64)) << std::hex << a << " * " << b;
    ASSERT_EQ(low, static_cast<uint64_t>(product)) << std::hex << a << " * " << b;
  };
  for (const uint64_t a : kEdges) {
    for (const uint64_t b : kEdges) expect(a, b);
  }
  // The shift of 0 to 63 places varies the length of the second factor, so short ones occur as
  // well as full 64-bit ones.
  for (int i = 0; i < 1000000; ++i) expect(random(), random() >> (random() % 64));
#else
  GTEST_SKIP() << "no 128-bit integer here: every test of this suite runs on the portable product";
#endif
}

// The type works at compile time too: the star field's constants are built so.
static_assert(ConvertToInt32(ExtendedReal(int16_t{9}) / ExtendedReal(2.0f)) == 4);
// -32768 * 65536 is exactly -2^31, the lowest value that fits. The next line reaches +2^31, one
// more than INT32_MAX.
static_assert(FitsInt32(ExtendedReal(int16_t{-32768}) * ExtendedReal(65536.0f)));
static_assert(!FitsInt32(ExtendedReal(int16_t{-32768}) * ExtendedReal(-65536.0f)));

}  // namespace
