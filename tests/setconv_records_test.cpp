// BuildConfigRecord against the record layouts written out independently in the test
// support, and against the ranges that whole-record fills must give.
#include <gtest/gtest.h>

#include <functional>

#include "setconv/settings_records.h"
#include "support/setconv_files.h"

namespace {

using setconv_test::Bytes;
using setconv_test::ExpectedConfig;
using setconv_test::MakeOldCfgRecord;
using setconv_test::MakeOldSetRecord;
using setconv_test::ToBytes;

// Built over a target full of leftovers, which must not matter.
Bytes Build(const OldSetRecord& old_set, const OldCfgRecord& old_cfg) {
  ConfigRecord config;
  // A byte that BuildConfigRecord leaves unwritten stays A5 and shows up in the comparisons.
  config.fill(0xA5);
  BuildConfigRecord(old_set, old_cfg, &config);
  return ToBytes(config);
}

// The offset of the first differing byte, or -1.
long FirstDifference(const Bytes& a, const Bytes& b) {
  // Unequal sizes count as a difference at offset 0, so -1 means equal length as well.
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

// The offsets of the 14 string slots that carry a value, in both old records.
constexpr int kSetSlots[] = {48,   304,  560,  816,  1072, 1328,
                             1584, 1840, 2096, 2352, 5171, 5428};
// A slot takes 256 bytes: a length byte and up to 255 characters. The second slot here ends at
// 511, and the rest of the CFG record is not carried.
constexpr int kCfgSlots[] = {0, 256};

// Changes the length bytes alone; the old characters stay behind them as a dirty tail.
void SetSlotLengths(OldSetRecord* old_set, OldCfgRecord* old_cfg, uint8_t length) {
  for (int slot : kSetSlots) (*old_set)[slot] = length;
  for (int slot : kCfgSlots) (*old_cfg)[slot] = length;
}

struct RecordCase {
  const char* name;
  // Receives both records zeroed and fills them in place.
  std::function<void(OldSetRecord*, OldCfgRecord*)> make;
};

TEST(BuildConfigRecord, EveryFieldLandsInPlaceAndNothingElseIsCarried) {
  const RecordCase cases[] = {
      {"all zero", [](OldSetRecord* s, OldCfgRecord* c) { s->fill(0); c->fill(0); }},
      {"all FF", [](OldSetRecord* s, OldCfgRecord* c) { s->fill(0xFF); c->fill(0xFF); }},
      {"distinct bytes and slot lengths",
       [](OldSetRecord* s, OldCfgRecord* c) {
         *s = MakeOldSetRecord(1);
         *c = MakeOldCfgRecord(1);
       }},
      {"slot lengths 0, dirty tails",
       [](OldSetRecord* s, OldCfgRecord* c) {
         *s = MakeOldSetRecord(2);
         *c = MakeOldCfgRecord(2);
         // Characters still follow the zero length in the old records, yet each slot must come out
         // as 256 zeros.
         SetSlotLengths(s, c, 0);
       }},
      {"slot lengths 3, dirty tails",
       [](OldSetRecord* s, OldCfgRecord* c) {
         *s = MakeOldSetRecord(3);
         *c = MakeOldCfgRecord(3);
         SetSlotLengths(s, c, 3);
       }},
      {"slot lengths 255",
       [](OldSetRecord* s, OldCfgRecord* c) {
         *s = MakeOldSetRecord(4);
         *c = MakeOldCfgRecord(4);
         // The upper limit: 255 characters fill the slot, so there is no tail to clear.
         SetSlotLengths(s, c, 255);
       }},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    OldSetRecord old_set{};
    OldCfgRecord old_cfg{};
    c.make(&old_set, &old_cfg);
    const Bytes built = Build(old_set, old_cfg);
    ASSERT_EQ(built.size(), 13874u);
    // Comparing offsets lets a failure name the first wrong byte instead of printing two whole
    // records.
    EXPECT_EQ(FirstDifference(built, ExpectedConfig(old_set, old_cfg)), -1);
  }
}

TEST(BuildConfigRecord, AllFFFillsExactlyTheCarriedRanges) {
  OldSetRecord old_set;
  OldCfgRecord old_cfg;
  old_set.fill(0xFF);
  old_cfg.fill(0xFF);
  const Bytes built = Build(old_set, old_cfg);
  for (size_t i = 0; i < built.size(); ++i) {
    // The first range ends with the slot at 2609 (2609 + 255 = 2864). Offset 7985 is a single byte
    // ahead of the slot at 7986, which ends at 8241. The two CFG slots fill 13362 to 13873. A
    // length of FF means 255 characters, so no zeroed tail breaks these ranges.
    const bool carried = i <= 2864 || (i >= 7985 && i <= 8241) || i >= 13362;
    ASSERT_EQ(built[i], carried ? 0xFF : 0x00) << "offset " << i;
  }
}

TEST(BuildConfigRecord, SlotTailsAreZeroedAfterTheLengthThatIsCarried) {
  // Length 3 over a tail of 0xEE: length byte, three characters, 252 zeros.
  OldSetRecord old_set;
  OldCfgRecord old_cfg;
  old_set.fill(0xEE);
  old_cfg.fill(0xEE);
  SetSlotLengths(&old_set, &old_cfg, 3);
  old_set[5171 + 1] = 'A';
  old_set[5171 + 2] = 'B';
  old_set[5171 + 3] = 'C';
  const Bytes built = Build(old_set, old_cfg);
  // In the order of kSetSlots, then kCfgSlots: the first ten move down by two (48 to 46, 2352 to
  // 2350), 5171 goes to 2609, 5428 to 7986, and the CFG's 0 and 256 go to 13362 and 13618.
  const int targets[] = {46, 302, 558, 814, 1070, 1326, 1582, 1838, 2094, 2350, 2609, 7986,
                         13362, 13618};
  for (int target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(built[target], 3);
    for (int i = 1; i <= 3; ++i) EXPECT_NE(built[target + i], 0);
    for (int i = 4; i < 256; ++i) ASSERT_EQ(built[target + i], 0) << "slot byte " << i;
  }
  EXPECT_EQ(built[2610], 'A');
  EXPECT_EQ(built[2612], 'C');
}

TEST(BuildConfigRecord, BytesThatAreNotCarriedDoNotReachTheRecord) {
  const OldSetRecord old_set = MakeOldSetRecord(7);
  const OldCfgRecord old_cfg = MakeOldCfgRecord(7);
  const Bytes reference = Build(old_set, old_cfg);

  OldSetRecord other_set = old_set;
  OldCfgRecord other_cfg = old_cfg;
  // XOR with a nonzero value changes a byte whatever it held, so one that was carried would differ
  // from the reference.
  other_set[2] ^= 0xFF;  // WordB
  other_set[3] ^= 0xFF;
  // Starts right after the tenth slot (2352 + 256) and leaves 5168 to 5170, the bytes ahead of the
  // slot at 5171, as they are.
  for (int i = 2608; i <= 5167; ++i) other_set[i] ^= 0x5A;
  for (int i = 512; i <= 1279; ++i) other_cfg[i] ^= 0x5A;
  // The tails of every slot beyond its length.
  for (int slot : kSetSlots) {
    // The length and the characters it counts stay: with length 3 the changes start at slot byte
    // 4, and with 255 there are none.
    for (int i = 1 + old_set[slot]; i < 256; ++i) other_set[slot + i] ^= 0x33;
  }
  for (int slot : kCfgSlots) {
    for (int i = 1 + old_cfg[slot]; i < 256; ++i) other_cfg[slot + i] ^= 0x33;
  }
  EXPECT_EQ(FirstDifference(Build(other_set, other_cfg), reference), -1);
}

}  // namespace
