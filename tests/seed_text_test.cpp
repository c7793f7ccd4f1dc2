#include "platform/hosted/front/seed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct SeedCase {
  std::string text;
  std::optional<uint32_t> seed;  // nothing: refused
};

// The web page's test (tests/web/page_test.mjs) runs texts like these through the page
// and the capture tool, which must agree.
TEST(SeedText, WholeNumbersInRangeModuloOneDayAndNothingElse) {
  const SeedCase cases[] = {
      {"0", 0u},
      {"4200", 4200u},
      {"8639999", 8639999u},
      {"8640000", 0u},
      {"8640001", 1u},
      {"+5", 5u},
      {" 5", 5u},
      {"\t\n\v\f\r 5", 5u},
      {"-0", 0u},
      {"007", 7u},
      // 2^53 + 1, which a double cannot hold: its own remainder, not 2^53's.
      {"9007199254740993", static_cast<uint32_t>(9007199254740993ull % 8640000)},
      {"9223372036854775807", static_cast<uint32_t>(9223372036854775807ull % 8640000)},
      {"9223372036854775808", std::nullopt},
      {std::string(30, '9'), std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"1e99", std::nullopt},
      {"4.5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"+-5", std::nullopt},
      {"5abc", std::nullopt},
      {std::string("5\0", 2), std::nullopt},
      {"\xd9\xa5", std::nullopt},  // an Arabic-Indic five is no decimal digit here
  };
  for (const SeedCase& c : cases) EXPECT_EQ(hosted::ParseSeed(c.text), c.seed) << "'" << c.text << "'";
}

}  // namespace
