// A seed as a user writes it, the same for every front end that takes one (the capture
// tool's --seed, the web page's ?seed=): it stands in for the time of day, in hundredths
// of a second since midnight, and is taken modulo one day.
//
// The text is a whole number from 0 to 9,223,372,036,854,775,807 in decimal digits, with
// white space before it and a sign allowed ("+5", " 5", "-0"), nothing after it. Anything
// else is refused: an empty text, a fraction, an exponent, a negative number, a number
// beyond the range, a character after the digits.
#pragma once
#include <stdint.h>

#include <optional>
#include <string_view>

namespace hosted {

constexpr uint32_t kHundredthsPerDay = 8640000;
constexpr uint64_t kLargestSeed = 9223372036854775807u;  // 2^63 - 1

// The time of day that `text` stands for, or nothing when it is refused.
constexpr std::optional<uint32_t> ParseSeed(std::string_view text) {
  size_t at = 0;
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (kLargestSeed - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<uint32_t>(value % kHundredthsPerDay);
}

}  // namespace hosted
