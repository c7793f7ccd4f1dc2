// The digest behind the integrity self-check of the program's own file.
//
// The program carries a digest slot: a 12-byte marker and a CRC-32, which the build
// patches in after linking. The CRC-32 runs over the program's bytes with the four
// digest bytes after the marker counted as zero, so the patched file checks out: on DOS
// every byte of the .COM file, on Linux the bytes that the program loader reads
// (platform/hosted/loaded_digest.h).
//
//   offset  size  content
//   0       12    "@MORV#DIGEST" marker (the '@' occurs only at its start)
//   12      4     the CRC-32, little-endian; FFFFFFFFh until the build patches it
#pragma once
#include <stdint.h>

constexpr uint16_t DigestMarkerBytes = 12;
constexpr uint16_t DigestSlotBytes = 16;

struct DigestSlot {
  char marker[DigestMarkerBytes];
  uint8_t crc[4];
};

// The program's own slot; its bytes are what the build patches.
extern const volatile DigestSlot ProgramDigest;

// Feeds a file's bytes in order and gives the CRC-32 with the digest bytes counted as
// zero. It also tells how many markers it met (exactly one in a sound file).
class DigestScanner {
 public:
  void Feed(const uint8_t* bytes, uint32_t count);
  uint32_t Crc() const { return ~crc_; }
  uint16_t markers_found() const { return markers_; }
  // The CRC-32 stored in the program's slot.
  static uint32_t StoredCrc();

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
  uint16_t matched_ = 0;     // marker bytes matched so far
  uint16_t digest_left_ = 0;  // digest bytes still to count as zero
  uint16_t markers_ = 0;
};

// Updates a CRC-32 (reflected polynomial EDB88320h) with one byte.
uint32_t Crc32Byte(uint32_t crc, uint8_t byte);
