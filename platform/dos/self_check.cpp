// The integrity self-check: the program's own file, found through the environment
// block, must hold exactly one digest slot, and its CRC-32 must be the one the build
// patched into that slot.
//
// Environment block: NAME=VALUE strings, each ended by 0, an empty string, then (DOS
// 3.0 and later) a word count (1) and the program's full path name.
#include "platform/dos/bios_call.h"
#include "platform/dos_files.h"
#include "platform/program_digest.h"
#include "platform/self_check.h"

namespace {

constexpr uint16_t kPathBytes = 128;
constexpr uint16_t kChunkBytes = 1024;

char g_own_path[kPathBytes];
uint8_t g_chunk[kChunkBytes];

// Copies the program's path name out of the environment block; false when there is none.
bool FindOwnPath() {
  const uint16_t env = dos::EnvironmentSegment();
  if (env == 0) return false;
  uint16_t at = 0;
  // Skip the strings up to the empty one; an environment is at most 32 KB.
  while (dos::FarRead8(env, at) != 0 || dos::FarRead8(env, static_cast<uint16_t>(at + 1)) != 0) {
    if (++at >= 0x8000) return false;
  }
  at = static_cast<uint16_t>(at + 2);
  if (dos::FarRead16(env, at) == 0) return false;  // no path follows
  at = static_cast<uint16_t>(at + 2);
  for (uint16_t i = 0; i < kPathBytes; ++i) {
    g_own_path[i] = static_cast<char>(dos::FarRead8(env, static_cast<uint16_t>(at + i)));
    if (g_own_path[i] == 0) return i > 0;
  }
  return false;
}

}  // namespace

bool ProgramFileIntact() {
  if (!FindOwnPath()) return false;
  FileHandle handle = 0;
  if (DosOpen(g_own_path, AccessRead, &handle) != ErrorNone) return false;
  DigestScanner scanner;
  bool read_all = false;
  for (;;) {
    uint16_t got = 0;
    if (DosRead(handle, g_chunk, kChunkBytes, &got) != ErrorNone) break;
    if (got == 0) {
      read_all = true;
      break;
    }
    scanner.Feed(g_chunk, got);
  }
  DosClose(handle);
  return read_all && scanner.markers_found() == 1 &&
         scanner.Crc() == DigestScanner::StoredCrc();
}
