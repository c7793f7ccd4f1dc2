// What the integrity self-check measures of a Linux program file: the bytes that the
// program loader reads into memory, its loadable segments (PT_LOAD), in the order of the
// program headers, with the digest slot's four bytes (platform/program_digest.h) and the
// ELF header's fields that describe the section table (e_shoff, e_shentsize, e_shnum,
// e_shstrndx) counted as zero.
//
// Stripping, `install -s` and splitting off the debug information rewrite only what lies
// outside the loadable segments (symbols, debug sections, the section table) and those
// header fields, so a stripped, installed or debug-split copy measures the same as the
// file the build patched; a change to anything the program loads measures differently.
#pragma once
#include <stdint.h>

namespace hosted {

struct LoadedDigest {
  uint32_t crc = 0;            // CRC-32 of the measured bytes
  uint16_t markers = 0;        // digest slots met in them (exactly one in a sound file)
  uint64_t digest_offset = 0;  // file offset of a slot's four digest bytes (of the one, then)
};

// Measures the ELF program file at `path` (32- or 64-bit, either byte order). False
// when it cannot be opened or read, with the system's error number in *read_error (when
// given), or when it is no ELF file whose program headers and segments lie inside it,
// with *read_error 0.
bool MeasureProgramFile(const char* path, LoadedDigest* digest, int* read_error = nullptr);

}  // namespace hosted
