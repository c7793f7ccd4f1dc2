// Helpers for the converter's tests: a scratch directory to run in, files in it, old
// settings records with recognisable content, and runs of the converter.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/devices/observer.h"
#include "setconv/settings_records.h"
#include "support/child_process.h"

namespace setconv_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory that becomes the current directory for the helper's lifetime, and
// is removed with all it holds afterwards (read-only entries included).
class ScratchDirectory {
 public:
  ScratchDirectory();
  explicit ScratchDirectory(const std::string& path);  // an existing empty directory
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool owned_ = true;
};

// Files of the current directory.
void WriteFile(const std::string& name, const Bytes& bytes, mode_t mode = 0644);
std::optional<Bytes> ReadFile(const std::string& name);
// The entry names, sorted.
std::vector<std::string> ListDirectory();
// The whole directory: name -> content ("<dir>" for a directory), one line each.
std::string DescribeDirectory();
void MakeReadOnly(const std::string& name);

// Old records with a length byte in every carried slot and other bytes that tell their
// offset and the seed apart, so that any misplaced byte shows.
OldSetRecord MakeOldSetRecord(uint8_t seed);
OldCfgRecord MakeOldCfgRecord(uint8_t seed);
Bytes ToBytes(const uint8_t* data, size_t size);
template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& record) {
  return ToBytes(record.data(), N);
}
// The new record that these old records give.
Bytes ExpectedConfig(const OldSetRecord& old_set, const OldCfgRecord& old_cfg);

// A run of the converter in this process, on a virtual PC, watched by `observer` if one
// is given.
struct ConverterResult {
  int exit_code = -1;
  std::string standard_output;
  std::vector<std::string> screen;  // the text rows down to the last written one
};
ConverterResult RunConverter(hosted::Observer* observer = nullptr);

}  // namespace setconv_test
