#include "setconv/settings_records.h"

namespace {

// The fields of each record follow one another without a gap and end at its size.
static_assert(old_set::kWordB == old_set::kWordA + kWordBytes);
static_assert(old_set::kWordC == old_set::kWordB + kWordBytes);
static_assert(old_set::kWordTable == old_set::kWordC + kWordBytes);
static_assert(old_set::kStringList == old_set::kWordTable + kWordTableEntries * kWordBytes);
static_assert(old_set::kNotInterpreted ==
              old_set::kStringList + kStringListEntries * kStringSlotBytes);
static_assert(old_set::kByteA == old_set::kNotInterpreted + 2560);
static_assert(old_set::kByteB == old_set::kByteA + 1);
static_assert(old_set::kByteC == old_set::kByteB + 1);
static_assert(old_set::kTextA == old_set::kByteC + 1);
static_assert(old_set::kByteD == old_set::kTextA + kStringSlotBytes);
static_assert(old_set::kTextB == old_set::kByteD + 1);
static_assert(old_set::kRecordBytes == old_set::kTextB + kStringSlotBytes);

static_assert(old_cfg::kCfgText2 == old_cfg::kCfgText1 + kStringSlotBytes);
static_assert(old_cfg::kNotInterpreted == old_cfg::kCfgText2 + kStringSlotBytes);
static_assert(old_cfg::kRecordBytes == old_cfg::kNotInterpreted + 768);

static_assert(config::kWordC == config::kWordA + kWordBytes);
static_assert(config::kWordTable == config::kWordC + kWordBytes);
static_assert(config::kStringList == config::kWordTable + kWordTableEntries * kWordBytes);
static_assert(config::kByteA == config::kStringList + kStringListEntries * kStringSlotBytes);
static_assert(config::kByteB == config::kByteA + 1);
static_assert(config::kByteC == config::kByteB + 1);
static_assert(config::kTextTableA == config::kByteC + 1);
static_assert(config::kByteD == config::kTextTableA + kTextTableEntries * kStringSlotBytes);
static_assert(config::kTextTableB == config::kByteD + 1);
static_assert(config::kCfgText1 == config::kTextTableB + kTextTableEntries * kStringSlotBytes);
static_assert(config::kCfgText2 == config::kCfgText1 + kStringSlotBytes);
static_assert(config::kRecordBytes == config::kCfgText2 + kStringSlotBytes);

void CopyBytes(const uint8_t* from, uint8_t* to, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) to[i] = from[i];
}

// The length byte and the L characters after it; the rest of the target slot keeps its
// zeros, so what an earlier, longer value left in the source's tail is not carried.
void CopyStringSlot(const uint8_t* from, uint8_t* to) {
  const uint8_t length = from[0];
  CopyBytes(from, to, static_cast<uint16_t>(1 + length));
}

// Entry `index` of a table whose first index is `first`.
constexpr uint16_t Entry(uint16_t table, uint16_t index, uint16_t first, uint16_t bytes) {
  return static_cast<uint16_t>(table + (index - first) * bytes);
}

}  // namespace

void BuildConfigRecord(const OldSetRecord& old_set, const OldCfgRecord& old_cfg,
                       ConfigRecord* config) {
  const uint8_t* set = old_set.data();
  const uint8_t* cfg = old_cfg.data();
  uint8_t* out = config->data();

  for (uint16_t i = 0; i < config::kRecordBytes; ++i) out[i] = 0;

  CopyBytes(set + old_set::kWordA, out + config::kWordA, kWordBytes);
  CopyBytes(set + old_set::kWordC, out + config::kWordC, kWordBytes);
  for (uint16_t i = 0; i < kWordTableEntries; ++i) {
    CopyBytes(set + Entry(old_set::kWordTable, i, 0, kWordBytes),
              out + Entry(config::kWordTable, i, 0, kWordBytes), kWordBytes);
  }

  out[config::kByteA] = set[old_set::kByteA];
  out[config::kByteB] = set[old_set::kByteB];
  out[config::kByteC] = set[old_set::kByteC];
  out[config::kByteD] = set[old_set::kByteD];

  // Entries 1-20 of both text tables stay empty: length byte 0 on a zeroed slot.
  CopyStringSlot(set + old_set::kTextA, out + Entry(config::kTextTableA, 0, 0, kStringSlotBytes));
  CopyStringSlot(set + old_set::kTextB, out + Entry(config::kTextTableB, 0, 0, kStringSlotBytes));

  for (uint16_t k = 1; k <= kStringListEntries; ++k) {
    CopyStringSlot(set + Entry(old_set::kStringList, k, 1, kStringSlotBytes),
                   out + Entry(config::kStringList, k, 1, kStringSlotBytes));
  }

  CopyStringSlot(cfg + old_cfg::kCfgText1, out + config::kCfgText1);
  CopyStringSlot(cfg + old_cfg::kCfgText2, out + config::kCfgText2);
}
