// patch-digest FILE: writes the CRC-32 of a program file into its digest slot, so that
// the program's integrity self-check passes for exactly this file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/program_digest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: patch-digest PROGRAM-FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "patch-digest: cannot read %s\n", argv[1]);
    return 1;
  }
  // The marker, read from this tool's own slot, which holds the same one.
  char marker[DigestMarkerBytes];
  for (uint16_t i = 0; i < DigestMarkerBytes; ++i) marker[i] = ProgramDigest.marker[i];
  size_t slot = 0;
  int found = 0;
  for (size_t i = 0; i + DigestSlotBytes <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], marker, DigestMarkerBytes) == 0) {
      slot = i;
      ++found;
    }
  }
  if (found != 1) {
    std::fprintf(stderr, "patch-digest: %s holds %d digest slots, not one\n", argv[1], found);
    return 1;
  }
  DigestScanner scanner;
  scanner.Feed(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint32_t crc = scanner.Crc();
  for (int i = 0; i < 4; ++i) bytes[slot + DigestMarkerBytes + i] = static_cast<uint8_t>(crc >> (8 * i));
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "patch-digest: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
