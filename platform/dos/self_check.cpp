// The integrity self-check: the program's own file, found through the environment
// block, must hold exactly one digest slot, and its CRC-32 must be the one the build
// patched into that slot. A file that cannot be found, opened or read is not called
// altered: it cannot be checked.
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

// Why an open failed, by DOS's error code.
const char* OpenFailure(uint8_t error) {
  switch (error) {
    case ErrorFileNotFound:
    case ErrorPathNotFound:
      return "DOS cannot find it";
    case ErrorTooManyOpenFiles:
      return "too many open files";
    case ErrorAccessDenied:
      return "access denied";
    default:
      return "DOS cannot open it";
  }
}

}  // namespace

ProgramFileCheck CheckProgramFile(const char** why) {
  if (!FindOwnPath()) {
    *why = "its path is not in the environment (DOS 3.0 or later gives it)";
    return ProgramFileUncheckable;
  }
  FileHandle handle = 0;
  const uint8_t opened = DosOpen(g_own_path, AccessRead, &handle);
  if (opened != ErrorNone) {
    *why = OpenFailure(opened);
    return ProgramFileUncheckable;
  }
  DigestScanner scanner;
  for (;;) {
    uint16_t got = 0;
    if (DosRead(handle, g_chunk, kChunkBytes, &got) != ErrorNone) {
      DosClose(handle);
      *why = "DOS cannot read it";
      return ProgramFileUncheckable;
    }
    if (got == 0) break;
    scanner.Feed(g_chunk, got);
  }
  DosClose(handle);
  return scanner.markers_found() == 1 && scanner.Crc() == DigestScanner::StoredCrc() ? ProgramFileUnchanged
                                                                                      : ProgramFileAltered;
}
