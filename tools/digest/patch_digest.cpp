// patch-digest FILE: writes into a built program's digest slot the digest of what the
// program loads (platform/hosted/loaded_digest.h), so that the program's integrity
// self-check passes for this file and every stripped or installed copy of it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/hosted/loaded_digest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: patch-digest PROGRAM-FILE\n");
    return 2;
  }
  hosted::LoadedDigest digest;
  if (!hosted::MeasureProgramFile(argv[1], &digest)) {
    std::fprintf(stderr, "patch-digest: %s cannot be read as an ELF program file\n", argv[1]);
    return 1;
  }
  if (digest.markers != 1) {
    std::fprintf(stderr, "patch-digest: %s holds %d digest slots in its loaded bytes, not one\n", argv[1],
                 digest.markers);
    return 1;
  }
  uint8_t crc[4];
  for (int i = 0; i < 4; ++i) crc[i] = static_cast<uint8_t>(digest.crc >> (8 * i));
  const int fd = ::open(argv[1], O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::pwrite(fd, crc, sizeof crc, static_cast<off_t>(digest.digest_offset)) == 4;
  if (fd < 0 || ::close(fd) != 0 || !written) {
    std::fprintf(stderr, "patch-digest: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
