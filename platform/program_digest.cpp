#include "platform/program_digest.h"

// The marker is spelt out here and nowhere else in the program, so the file holds it
// exactly once. Until the build patches it, the digest is FFFFFFFFh, not zero: a linker
// that leaves runs of zero bytes out of the file (WebAssembly's does) would otherwise
// leave out the digest's place too.
extern const volatile DigestSlot ProgramDigest = {
    {'@', 'M', 'O', 'R', 'V', '#', 'D', 'I', 'G', 'E', 'S', 'T'}, {0xFF, 0xFF, 0xFF, 0xFF}};

uint32_t Crc32Byte(uint32_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  return crc;
}

void DigestScanner::Feed(const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (digest_left_ > 0) {
      --digest_left_;
      byte = 0;
    } else {
      const char expected = ProgramDigest.marker[matched_];
      if (byte == static_cast<uint8_t>(expected)) {
        if (++matched_ == DigestMarkerBytes) {
          matched_ = 0;
          digest_left_ = 4;
          ++markers_;
        }
      } else {
        matched_ = (byte == static_cast<uint8_t>(ProgramDigest.marker[0])) ? 1 : 0;
      }
    }
    crc_ = Crc32Byte(crc_, byte);
  }
}

uint32_t DigestScanner::StoredCrc() {
  return static_cast<uint32_t>(ProgramDigest.crc[0]) |
         static_cast<uint32_t>(ProgramDigest.crc[1]) << 8 |
         static_cast<uint32_t>(ProgramDigest.crc[2]) << 16 |
         static_cast<uint32_t>(ProgramDigest.crc[3]) << 24;
}
