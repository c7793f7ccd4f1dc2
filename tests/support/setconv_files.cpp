/*
 * Gives converter tests a directory of their own, patterned old records to put there, the
 * configuration expected from them, and a run of ConverterMain on a virtual PC. ScratchDirectory
 * changes the process's current directory, and the file helpers take names relative to it, so they
 * work inside the scratch directory while such an object lives. ExpectedConfig applies the field
 * moves to the same old records, which gives the bytes to compare with a converted file.
 */
#include "support/setconv_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/hosted/virtual_pc.h"
#include "setconv/converter_run.h"

namespace setconv_test {

namespace fs = std::filesystem;

namespace {

std::string CurrentDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd failed");
  return buffer;
}

void EnterDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
}

}  // namespace

ScratchDirectory::ScratchDirectory() : previous_(CurrentDirectory()) {
  std::string pattern = (fs::temp_directory_path() / "setconv-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so path_ is set from the string
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  EnterDirectory(path_);
}

ScratchDirectory::ScratchDirectory(const std::string& path)
    : path_(path), previous_(CurrentDirectory()), owned_(false) {
  EnterDirectory(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Going back comes first: path_ may be relative to the previous directory, and the process
  // should not stand in a directory being removed. If it fails, nothing is deleted.
  if (chdir(previous_.c_str()) != 0) return;
  std::error_code error;
  // Read-only directories inside would stop an unprivileged removal.
  for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
    // The iterator descends into a directory when it advances, after this body, so the rights are
    // in place by then.
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, error);
  }
  if (owned_) {
    fs::remove_all(path_, error);
  } else {
    // A directory passed in by path is emptied but itself kept.
    for (const auto& entry : fs::directory_iterator(path_, error)) fs::remove_all(entry, error);
  }
}

void WriteFile(const std::string& name, const Bytes& bytes, mode_t mode) {
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }
  // chmod sets exactly this mode, which the umask would otherwise trim. The block above has closed
  // the stream by then.
  if (chmod(name.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + name);
}

std::optional<Bytes> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // Opening a directory as a stream can succeed, hence the separate test. An empty file gives
  // empty Bytes, not nullopt.
  if (!in || fs::is_directory(name)) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListDirectory() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string DescribeDirectory() {
  std::ostringstream out;
  for (const std::string& name : ListDirectory()) {
    out << name << ": ";
    if (fs::is_directory(name)) {
      out << "<dir>";
    } else {
      out << ReadFile(name).value_or(Bytes{}).size() << " bytes";
    }
    out << "\n";
  }
  return out.str();
}

void MakeReadOnly(const std::string& name) {
  if (chmod(name.c_str(), 0444) != 0) throw std::runtime_error("chmod failed: " + name);
}

namespace {

// A byte that differs from its neighbours and between seeds, never zero.
uint8_t PatternByte(uint32_t offset, uint8_t seed) {
  // The remainder is 0 to 254, so adding 1 gives 1 to 255. With seed 1, offsets 0, 1 and 2 give
  // 30, 161 and 37. The last term shifts the sequence at every 256 bytes; without it the pattern
  // would repeat every 255.
  const uint32_t value = (offset * 131u + seed * 29u + (offset >> 8) * 7u) % 255u;
  return static_cast<uint8_t>(value + 1);
}

}  // namespace

// The carried string slots get lengths that differ from one slot to the next, so that a
// swapped or shifted slot shows.
OldSetRecord MakeOldSetRecord(uint8_t seed) {
  OldSetRecord record{};
  for (uint32_t i = 0; i < record.size(); ++i) record[i] = PatternByte(i, seed);
  // The length bytes replace pattern bytes, so they come after the fill. With seed 1, slot 1 at 48
  // gets 24 and slot 10 at 2352 gets 231; the largest possible is 236, which fits a byte.
  for (uint32_t k = 1; k <= 10; ++k) record[48 + 256 * (k - 1)] = static_cast<uint8_t>(k * 23 + seed % 7);
  record[5171] = static_cast<uint8_t>(200 + seed % 50);
  record[5428] = static_cast<uint8_t>(17 + seed % 30);
  return record;
}

OldCfgRecord MakeOldCfgRecord(uint8_t seed) {
  OldCfgRecord record{};
  // The shifted offset gives this record other bytes than a set record of the same seed.
  for (uint32_t i = 0; i < record.size(); ++i) record[i] = PatternByte(i + 9000, seed);
  record[0] = static_cast<uint8_t>(61 + seed % 40);
  record[256] = static_cast<uint8_t>(255 - seed % 11);
  return record;
}

Bytes ToBytes(const uint8_t* data, size_t size) { return Bytes(data, data + size); }

// The record layouts written out once more, from their tables, independently of the
// converter's own constants.
Bytes ExpectedConfig(const OldSetRecord& old_set, const OldCfgRecord& old_cfg) {
  Bytes config(13874, 0);
  auto copy = [&](const uint8_t* from, size_t to, size_t size) {
    std::copy(from, from + size, config.begin() + static_cast<std::ptrdiff_t>(to));
  };
  // Copies the length byte and the characters it counts, so length 24 moves 25 bytes. Whatever
  // follows in the old slot stays behind, and the new one keeps its zeros there. A full slot of
  // 255 moves 256 bytes; for the last one that ends exactly at 13618 + 256 = 13874.
  auto copy_slot = [&](const uint8_t* from, size_t to) { copy(from, to, 1u + from[0]); };
  const uint8_t* set = old_set.data();
  const uint8_t* cfg = old_cfg.data();
  copy(set + 0, 0, 2);    // WordA
  copy(set + 4, 2, 2);    // WordC
  copy(set + 6, 4, 42);   // WordTable, 21 words
  // Each slot moves down by 2 bytes, because bytes 2 and 3 of the old record are not carried over.
  // The tenth ends at 2350 + 256 = 2606, where the next field starts.
  for (size_t k = 1; k <= 10; ++k) copy_slot(set + 48 + 256 * (k - 1), 46 + 256 * (k - 1));
  copy(set + 5168, 2606, 3);   // ByteA, ByteB, ByteC
  copy_slot(set + 5171, 2609);  // TextA -> TextTableA[0]
  copy(set + 5427, 7985, 1);    // ByteD
  copy_slot(set + 5428, 7986);  // TextB -> TextTableB[0]
  copy_slot(cfg + 0, 13362);    // CfgText1
  copy_slot(cfg + 256, 13618);  // CfgText2
  return config;
}

ConverterResult RunConverter(hosted::Observer* observer) {
  hosted::VirtualPc machine;
  hosted::Pc& pc = machine.pc();
  if (observer != nullptr) pc.AddObserver(observer);
  ConverterResult run;
  run.exit_code = hosted::RunProgram(pc, ConverterMain);
  run.standard_output = machine.host().standard_output();
  const hosted::TextScreen& screen = pc.text();
  // The cursor's row counts only if something stands before the cursor: at row 5, column 0, rows 0
  // to 4 are taken; at column 3, row 5 as well.
  const uint8_t last_row = screen.cursor_column() > 0 ? screen.cursor_row() + 1 : screen.cursor_row();
  for (uint8_t row = 0; row < last_row; ++row) run.screen.push_back(screen.Row(row));
  return run;
}

}  // namespace setconv_test
