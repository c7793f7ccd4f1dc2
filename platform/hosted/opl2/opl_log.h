// OPL2 register logs, the text format of the reference vectors:
//
//   # comment
//   <sample> <register hex> <value hex>     one write; sorted by sample
//   <samples> end                           the last line: how many samples to render
//
// The writes of sample N are applied, in file order, before output sample N is made.
// Writes at the end line's own sample come after the last sample (a program's last
// writes as it ends): a log may record them, and they change nothing rendered.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace hosted {

struct OplLogWrite {
  uint32_t sample = 0;
  uint8_t reg = 0;
  uint8_t value = 0;
};

struct OplLog {
  std::vector<OplLogWrite> writes;
  uint32_t sample_count = 0;
};

// Reads a log; on failure returns false and says why in *error ("file:line: ...").
bool ReadOplLog(const std::string& path, OplLog* log, std::string* error);

struct OplStatusChange {
  uint32_t sample = 0;
  uint8_t status = 0;
};

struct OplRender {
  std::vector<int16_t> dac;     // what the DAC puts out, one value a frame
  std::vector<int16_t> linear;  // the frame sums before the DAC format
  // The status byte as read before each sample's writes, at every change (and at 0).
  std::vector<OplStatusChange> status;
};

// Renders a log through a freshly constructed chip.
OplRender RenderOplLog(const OplLog& log);

}  // namespace hosted
