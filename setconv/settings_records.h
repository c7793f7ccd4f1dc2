// The three settings records of the mailbox tool KVT&ROD and the rule that builds the
// new one from the two old ones.
//
// A record is a flat block of bytes, no header, no padding: a settings file holds it
// from its first byte. A word is 16 bits little-endian and is only ever copied byte by
// byte, so the layout is the same on any host. A string slot is 256 bytes: a length
// byte L, then the characters; only the first L characters belong to the value.
//
// KVT&ROD.SET, OldSetRecord, 5684 bytes:
//
//   offset  size  field        type                          goes to ConfigRecord
//   ------  ----  -----------  ----------------------------  ---------------------
//        0     2  WordA        word                          0
//        2     2  WordB        word                          not carried
//        4     2  WordC        word                          2
//        6    42  WordTable    21 words, index 0-20          4
//       48  2560  StringList   10 string slots, index 1-10   46
//     2608  2560  (not interpreted)                          not carried
//     5168     1  ByteA        byte                          2606
//     5169     1  ByteB        byte                          2607
//     5170     1  ByteC        byte                          2608
//     5171   256  TextA        string slot                   2609 (TextTableA[0])
//     5427     1  ByteD        byte                          7985
//     5428   256  TextB        string slot                   7986 (TextTableB[0])
//
// KVT&ROD.CFG, OldCfgRecord, 1280 bytes:
//
//   offset  size  field        type                          goes to ConfigRecord
//   ------  ----  -----------  ----------------------------  ---------------------
//        0   256  CfgText1     string slot                   13362
//      256   256  CfgText2     string slot                   13618
//      512   768  (not interpreted)                          not carried
//
// CONFIG.KVT, ConfigRecord, 13874 bytes, its fields tiling the whole record:
//
//   offset  size  field        type                          filled from
//   ------  ----  -----------  ----------------------------  ---------------------
//        0     2  WordA        word                          OldSet 0
//        2     2  WordC        word                          OldSet 4
//        4    42  WordTable    21 words, index 0-20          OldSet 6-47
//       46  2560  StringList   10 string slots, index 1-10   OldSet 48-2607
//     2606     1  ByteA        byte                          OldSet 5168
//     2607     1  ByteB        byte                          OldSet 5169
//     2608     1  ByteC        byte                          OldSet 5170
//     2609  5376  TextTableA   21 string slots, index 0-20   [0] OldSet TextA; 1-20 empty
//     7985     1  ByteD        byte                          OldSet 5427
//     7986  5376  TextTableB   21 string slots, index 0-20   [0] OldSet TextB; 1-20 empty
//    13362   256  CfgText1     string slot                   OldCfg 0
//    13618   256  CfgText2     string slot                   OldCfg 256
//
// Every byte of a built ConfigRecord that no carried value fills is zero: the tails of
// the string slots after their L characters, and entries 1-20 of both text tables.
#pragma once
#include <stdint.h>

#include <array>

constexpr uint16_t WordBytes = 2;
constexpr uint16_t StringSlotBytes = 256;

namespace old_set {
constexpr uint16_t RecordBytes = 5684;
constexpr uint16_t WordA = 0;
constexpr uint16_t WordB = 2;
constexpr uint16_t WordC = 4;
constexpr uint16_t WordTable = 6;  // entries 0-20
constexpr uint16_t StringList = 48;  // entries 1-10
constexpr uint16_t NotInterpreted = 2608;
constexpr uint16_t ByteA = 5168;
constexpr uint16_t ByteB = 5169;
constexpr uint16_t ByteC = 5170;
constexpr uint16_t TextA = 5171;
constexpr uint16_t ByteD = 5427;
constexpr uint16_t TextB = 5428;
}  // namespace old_set

namespace old_cfg {
constexpr uint16_t RecordBytes = 1280;
constexpr uint16_t CfgText1 = 0;
constexpr uint16_t CfgText2 = 256;
constexpr uint16_t NotInterpreted = 512;
}  // namespace old_cfg

namespace config {
constexpr uint16_t RecordBytes = 13874;
constexpr uint16_t WordA = 0;
constexpr uint16_t WordC = 2;
constexpr uint16_t WordTable = 4;  // entries 0-20
constexpr uint16_t StringList = 46;  // entries 1-10
constexpr uint16_t ByteA = 2606;
constexpr uint16_t ByteB = 2607;
constexpr uint16_t ByteC = 2608;
constexpr uint16_t TextTableA = 2609;  // entries 0-20
constexpr uint16_t ByteD = 7985;
constexpr uint16_t TextTableB = 7986;  // entries 0-20
constexpr uint16_t CfgText1 = 13362;
constexpr uint16_t CfgText2 = 13618;
}  // namespace config

constexpr uint16_t WordTableEntries = 21;  // index 0-20
constexpr uint16_t StringListEntries = 10;  // index 1-10
constexpr uint16_t TextTableEntries = 21;  // index 0-20

using OldSetRecord = std::array<uint8_t, old_set::RecordBytes>;
using OldCfgRecord = std::array<uint8_t, old_cfg::RecordBytes>;
using ConfigRecord = std::array<uint8_t, config::RecordBytes>;

// Fills `config` from the two old records: every carried value copied unchanged, every
// other byte zero. Accepts any byte values; `config`'s earlier content plays no part.
void BuildConfigRecord(const OldSetRecord& old_set, const OldCfgRecord& old_cfg,
                       ConfigRecord* config);
