#include "platform/hosted/loaded_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/program_digest.h"

namespace hosted {
namespace {

// The ELF layout, as far as the measure needs it:
//
//   ELF header          32-bit       64-bit
//   e_ident[4]          class: 1 = 32-bit, 2 = 64-bit
//   e_ident[5]          byte order: 1 = little-endian, 2 = big-endian
//   e_phoff             1Ch (4)      20h (8)     file offset of the program headers
//   e_shoff             20h (4)      28h (8)     section table: counted as zero
//   e_phentsize         2Ah (2)      36h (2)
//   e_phnum             2Ch (2)      38h (2)
//   e_shentsize..e_shstrndx  2Eh-33h  3Ah-3Fh    section table: counted as zero
//   header size         34h          40h
//
//   program header      32-bit       64-bit
//   p_type              0 (4)        0 (4)       1 = PT_LOAD
//   p_offset            4 (4)        8 (8)
//   p_filesz            10h (4)      20h (8)
struct ElfFormat {
  // Names ending in _at are byte offsets, those in _bytes are widths; shfields_end is one past the
  // last zeroed byte.
  size_t phoff_at, phoff_bytes, phentsize_at, phnum_at;
  size_t shoff_at, shoff_bytes, shfields_at, shfields_end;
  size_t header_bytes;
  size_t p_offset_at, p_filesz_at, p_field_bytes;
};
constexpr ElfFormat kElf32 = {0x1C, 4, 0x2A, 0x2C, 0x20, 4, 0x2E, 0x34, 0x34, 4, 0x10, 4};
constexpr ElfFormat kElf64 = {0x20, 8, 0x36, 0x38, 0x28, 8, 0x3A, 0x40, 0x40, 8, 0x20, 8};
constexpr uint32_t kLoadableSegment = 1;

class ElfReader {
 public:
  ElfReader(std::span<const uint8_t> file, bool big_endian) : file_(file), big_endian_(big_endian) {}
  // False when the field lies outside the file.
  bool Read(uint64_t at, size_t bytes, uint64_t* value) const {
    // Comparing with the space left avoids an overflow in at + bytes: in a 100-byte file, 4 bytes
    // at 98 fail because 4 > 2.
    if (at > file_.size() || bytes > file_.size() - at) return false;
    *value = 0;
    for (size_t i = 0; i < bytes; ++i) {
      // The most significant byte is taken first in either order: little-endian 34 00 is read as
      // 00, then 34, giving 34h.
      const uint8_t byte = file_[at + (big_endian_ ? i : bytes - 1 - i)];
      *value = *value << 8 | byte;
    }
    return true;
  }

 private:
  std::span<const uint8_t> file_;
  bool big_endian_;
};

bool MeasureLoadedBytes(std::span<const uint8_t> file, LoadedDigest* digest) {
  // Six bytes are needed because the class and byte-order bytes are read next. The literal is
  // split since E is a hex digit and would otherwise join the \x escape.
  if (file.size() < 6 || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0) return false;
  if ((file[4] != 1 && file[4] != 2) || (file[5] != 1 && file[5] != 2)) return false;
  const ElfFormat& f = file[4] == 1 ? kElf32 : kElf64;
  if (file.size() < f.header_bytes) return false;
  const ElfReader elf(file, file[5] == 2);
  uint64_t phoff = 0, phentsize = 0, phnum = 0;
  if (!elf.Read(f.phoff_at, f.phoff_bytes, &phoff) || !elf.Read(f.phentsize_at, 2, &phentsize) ||
      !elf.Read(f.phnum_at, 2, &phnum)) {
    return false;
  }
  // An entry must reach the end of p_filesz (14h bytes in 32-bit, 28h in 64-bit); longer entries
  // pass, as the walk steps by the file's own size. Bounding phoff also keeps the entry offsets
  // below from wrapping.
  if (phoff > file.size() || phentsize < f.p_filesz_at + f.p_field_bytes) return false;

  // The header as measured: the section table's fields counted as zero.
  std::array<uint8_t, kElf64.header_bytes> header{};
  std::copy_n(file.begin(), f.header_bytes, header.begin());
  std::fill(header.begin() + static_cast<ptrdiff_t>(f.shoff_at),
            header.begin() + static_cast<ptrdiff_t>(f.shoff_at + f.shoff_bytes), 0);
  std::fill(header.begin() + static_cast<ptrdiff_t>(f.shfields_at),
            header.begin() + static_cast<ptrdiff_t>(f.shfields_end), 0);

  char marker[DigestMarkerBytes];
  for (uint16_t i = 0; i < DigestMarkerBytes; ++i) marker[i] = ProgramDigest.marker[i];

  // One scanner serves all segments, so the CRC depends on the order in which they are fed.
  DigestScanner scanner;
  *digest = LoadedDigest{};
  for (uint64_t n = 0; n < phnum; ++n) {
    const uint64_t entry = phoff + n * phentsize;
    uint64_t type = 0, offset = 0, size = 0;
    if (!elf.Read(entry, 4, &type) || !elf.Read(entry + f.p_offset_at, f.p_field_bytes, &offset) ||
        !elf.Read(entry + f.p_filesz_at, f.p_field_bytes, &size)) {
      return false;
    }
    // An empty segment is skipped before the bounds check, so its offset may lie anywhere.
    if (type != kLoadableSegment || size == 0) continue;
    if (offset > file.size() || size > file.size() - offset) return false;
    uint64_t at = offset;
    const uint64_t end = offset + size;
    // A 64-bit segment at offset 0 with 1000h bytes feeds 40h from the edited header, then FC0h
    // from the file. If the segment ends inside the header, at becomes end and the second part is
    // empty.
    if (at < f.header_bytes) {
      const uint64_t stop = std::min<uint64_t>(end, f.header_bytes);
      scanner.Feed(header.data() + at, static_cast<uint32_t>(stop - at));
      at = stop;
    }
    const uint8_t* const bytes = file.data() + at;
    const uint8_t* const bytes_end = file.data() + end;
    scanner.Feed(bytes, static_cast<uint32_t>(bytes_end - bytes));
    // Finds the first marker in this segment past the header; a later segment with a marker
    // overwrites the offset. With no match it stays as it was, 0 at first.
    const uint8_t* const slot = std::search(bytes, bytes_end, marker, marker + DigestMarkerBytes);
    if (slot != bytes_end) digest->digest_offset = static_cast<uint64_t>(slot - file.data()) + DigestMarkerBytes;
  }
  digest->crc = scanner.Crc();
  digest->markers = scanner.markers_found();
  return true;
}

// 0, or the error number of what failed.
int ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  bytes->clear();
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  ::close(fd);
  return 0;
}

}  // namespace

bool MeasureProgramFile(const char* path, LoadedDigest* digest, int* read_error) {
  std::vector<uint8_t> file;
  const int error = ReadWholeFile(path, &file);
  if (read_error) *read_error = error;
  return error == 0 && MeasureLoadedBytes(file, digest);
}

}  // namespace hosted
