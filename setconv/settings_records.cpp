/*
 * Builds the new settings record by copying fields from their old offsets to their new ones. The
 * assertions tie the offset constants together at compile time, so a changed size or offset that
 * opens a gap or an overlap stops the build. BuildConfigRecord clears the target first and then
 * relies on small copy helpers that leave unused bytes untouched.
 */
#include "setconv/settings_records.h"

namespace {

// The fields of each record follow one another without a gap and end at its size.
static_assert(old_set::WordB == old_set::WordA + WordBytes);
static_assert(old_set::WordC == old_set::WordB + WordBytes);
static_assert(old_set::WordTable == old_set::WordC + WordBytes);
// 21 words of 2 bytes from offset 6 end at 48, where the strings start.
static_assert(old_set::StringList == old_set::WordTable + WordTableEntries * WordBytes);
static_assert(old_set::NotInterpreted ==
              old_set::StringList + StringListEntries * StringSlotBytes);
static_assert(old_set::ByteA == old_set::NotInterpreted + 2560);
static_assert(old_set::ByteB == old_set::ByteA + 1);
static_assert(old_set::ByteC == old_set::ByteB + 1);
static_assert(old_set::TextA == old_set::ByteC + 1);
static_assert(old_set::ByteD == old_set::TextA + StringSlotBytes);
static_assert(old_set::TextB == old_set::ByteD + 1);
static_assert(old_set::RecordBytes == old_set::TextB + StringSlotBytes);

static_assert(old_cfg::CfgText2 == old_cfg::CfgText1 + StringSlotBytes);
static_assert(old_cfg::NotInterpreted == old_cfg::CfgText2 + StringSlotBytes);
static_assert(old_cfg::RecordBytes == old_cfg::NotInterpreted + 768);

// WordB has no place here, so WordC follows WordA directly and the word table and string list
// start 2 bytes earlier than in the old record.
static_assert(config::WordC == config::WordA + WordBytes);
static_assert(config::WordTable == config::WordC + WordBytes);
static_assert(config::StringList == config::WordTable + WordTableEntries * WordBytes);
static_assert(config::ByteA == config::StringList + StringListEntries * StringSlotBytes);
static_assert(config::ByteB == config::ByteA + 1);
static_assert(config::ByteC == config::ByteB + 1);
static_assert(config::TextTableA == config::ByteC + 1);
// 21 slots of 256 bytes from 2609 end at 7985.
static_assert(config::ByteD == config::TextTableA + TextTableEntries * StringSlotBytes);
static_assert(config::TextTableB == config::ByteD + 1);
static_assert(config::CfgText1 == config::TextTableB + TextTableEntries * StringSlotBytes);
static_assert(config::CfgText2 == config::CfgText1 + StringSlotBytes);
static_assert(config::RecordBytes == config::CfgText2 + StringSlotBytes);

void CopyBytes(const uint8_t* from, uint8_t* to, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) to[i] = from[i];
}

// The length byte and the L characters after it; the rest of the target slot keeps its
// zeros, so what an earlier, longer value left in the source's tail is not carried.
void CopyStringSlot(const uint8_t* from, uint8_t* to) {
  // A length byte is at most 255, so the copy covers at most 256 bytes and cannot leave the slot,
  // whatever the file holds.
  const uint8_t length = from[0];
  CopyBytes(from, to, static_cast<uint16_t>(1 + length));
}

// Entry `index` of a table whose first index is `first`.
constexpr uint16_t Entry(uint16_t table, uint16_t index, uint16_t first, uint16_t bytes) {
  // The index must not be below `first`. Entry 3 of a string list at 48 that counts from 1 lies at
  // 48 + 2 * 256 = 560.
  return static_cast<uint16_t>(table + (index - first) * bytes);
}

}  // namespace

void BuildConfigRecord(const OldSetRecord& old_set, const OldCfgRecord& old_cfg,
                       ConfigRecord* config) {
  const uint8_t* set = old_set.data();
  const uint8_t* cfg = old_cfg.data();
  uint8_t* out = config->data();

  // This must come before the copies: a string copy writes just the length byte and its
  // characters, so earlier content of the target would otherwise show through behind them.
  for (uint16_t i = 0; i < config::RecordBytes; ++i) out[i] = 0;

  CopyBytes(set + old_set::WordA, out + config::WordA, WordBytes);
  CopyBytes(set + old_set::WordC, out + config::WordC, WordBytes);
  // Both tables count from 0, so entry 20 moves from 6 + 40 = 46 to 4 + 40 = 44.
  for (uint16_t i = 0; i < WordTableEntries; ++i) {
    CopyBytes(set + Entry(old_set::WordTable, i, 0, WordBytes),
              out + Entry(config::WordTable, i, 0, WordBytes), WordBytes);
  }

  out[config::ByteA] = set[old_set::ByteA];
  out[config::ByteB] = set[old_set::ByteB];
  out[config::ByteC] = set[old_set::ByteC];
  out[config::ByteD] = set[old_set::ByteD];

  // Entries 1-20 of both text tables stay empty: length byte 0 on a zeroed slot.
  CopyStringSlot(set + old_set::TextA, out + Entry(config::TextTableA, 0, 0, StringSlotBytes));
  CopyStringSlot(set + old_set::TextB, out + Entry(config::TextTableB, 0, 0, StringSlotBytes));

  // The list counts from 1, so the loop includes its upper bound; entry 10 moves from 2352 to
  // 2350.
  for (uint16_t k = 1; k <= StringListEntries; ++k) {
    CopyStringSlot(set + Entry(old_set::StringList, k, 1, StringSlotBytes),
                   out + Entry(config::StringList, k, 1, StringSlotBytes));
  }

  // These two slots come from the other old file and fill the record's last 512 bytes.
  CopyStringSlot(cfg + old_cfg::CfgText1, out + config::CfgText1);
  CopyStringSlot(cfg + old_cfg::CfgText2, out + config::CfgText2);
}
