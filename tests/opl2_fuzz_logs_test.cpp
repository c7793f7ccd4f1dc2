// The logs the differential fuzzer makes: a real chip must be able to take them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/hosted/opl2/opl_log.h"
#include "tools/opl2-fuzz/fuzz_logs.h"
#include "tools/opl2-fuzz/vector_logs.h"

namespace {

// Sorted, at least two samples between writes, every write before the end; and the text
// reads back as the same log.
void ExpectChipCanTakeIt(const hosted::OplLog& log) {
  // back() below needs at least one write. A failed ASSERT leaves only this helper, so the caller
  // goes on to its next log.
  ASSERT_FALSE(log.writes.empty());
  for (size_t i = 1; i < log.writes.size(); ++i) {
    // With the 2 added to the earlier sample, one test covers order and spacing: after a write at
    // 5, one at 7 passes, while 6, 5 and 3 fail.
    ASSERT_GE(log.writes[i].sample, log.writes[i - 1].sample + 2) << "write " << i;
  }
  EXPECT_LT(log.writes.back().sample, log.sample_count);
  std::istringstream text(opl2fuzz::OplLogText(log, "a comment"));
  hosted::OplLog read;
  std::string error;
  ASSERT_TRUE(hosted::ParseOplLog(text, "log", &read, &error)) << error;
  // The loop below indexes both logs by the size of the first, so the sizes must agree before it
  // runs.
  ASSERT_EQ(read.writes.size(), log.writes.size());
  EXPECT_EQ(read.sample_count, log.sample_count);
  for (size_t i = 0; i < log.writes.size(); ++i) {
    EXPECT_EQ(read.writes[i].sample, log.writes[i].sample);
    EXPECT_EQ(read.writes[i].reg, log.writes[i].reg);
    EXPECT_EQ(read.writes[i].value, log.writes[i].value);
  }
}

TEST(Opl2FuzzLogs, EveryClassIsBusPacedAndTheSameForTheSameSeed) {
  for (const opl2fuzz::LogClass& c : opl2fuzz::LogClasses()) {
    SCOPED_TRACE(c.name);
    for (uint64_t seed = 1; seed <= 3; ++seed) ExpectChipCanTakeIt(opl2fuzz::MakeFuzzLog(c.name, seed, 0));
    const hosted::OplLog a = opl2fuzz::MakeFuzzLog(c.name, 7, 3000), b = opl2fuzz::MakeFuzzLog(c.name, 7, 3000);
    // Without a second seed, a generator that ignored its seed would pass the equality check.
    const hosted::OplLog other = opl2fuzz::MakeFuzzLog(c.name, 8, 3000);
    EXPECT_EQ(opl2fuzz::OplLogText(a, ""), opl2fuzz::OplLogText(b, ""));
    EXPECT_NE(opl2fuzz::OplLogText(a, ""), opl2fuzz::OplLogText(other, ""));
    // The requested length is a minimum: the log may run past 3000 samples.
    EXPECT_GE(a.sample_count, 3000u);
  }
}

TEST(Opl2FuzzLogs, TimingVectorLogsAreBusPaced) {
  for (const opl2fuzz::VectorLog& v : opl2fuzz::TimingVectorLogs()) {
    SCOPED_TRACE(v.name);
    ExpectChipCanTakeIt(v.log);
  }
}

TEST(Opl2FuzzLogs, WritesAreDescribedByRegisterAndSlot) {
  struct Case {
    uint8_t reg;
    const char* text;
  };
  // Operator offsets come in rows of eight, six slots and two gaps. 75h is offset 15h, or 21: row
  // 2, place 5, so slot 2 * 6 + 5 = 17. 26h is place 6 of row 0, a gap. In the channel registers,
  // offsets 9 to B and E to F fall back on the first channels, so CFh is channel 1, while C and D
  // reach nothing.
  const Case cases[] = {
      {0x01, "01h test"},
      {0x04, "04h timer control"},
      {0x43, "43h KSL/TL of slot 3"},
      {0x75, "75h AR/DR of slot 17"},
      {0xF0, "F0h WS of slot 12"},
      {0x26, "26h (an operator gap)"},
      {0xB7, "B7h KEY/BLOCK/F-number high of channel 7"},
      {0xA9, "A9h F-number low of channel 0 (alias)"},
      {0xCF, "CFh FB/CNT of channel 1 (alias)"},
      {0xBC, "BCh (nothing)"},
      {0xBD, "BDh depths/rhythm"},
      {0xD0, "D0h (nothing)"},
      {0x00, "00h (nothing)"},
  };
  for (const Case& c : cases) EXPECT_EQ(opl2fuzz::DescribeWrite(c.reg), c.text);
}

}  // namespace
