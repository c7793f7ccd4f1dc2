// OPL2 register logs, the text format of the reference vectors:
//
//   # comment
//   <sample> <register hex> <value hex>     one write; sorted by sample
//   <samples> end                           the last line: how many samples to render
//
// The writes of sample N are applied, in file order, before output sample N is made.
// Writes at the end line's own sample come after the last sample (a program's last
// writes as it ends): a log may record them, and they change nothing rendered. Numbers
// are decimal digits only (no sign), at most kOplLogMaxSamples; registers and values
// one or two hexadecimal digits. A line is at most kOplLogMaxLineBytes long.
#pragma once

#include <stdint.h>

#include <istream>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl2.h"

namespace hosted {

// The longest log: 2,000,000,000 samples, 11 h 10 min of sound, whose WAV file (4 GB)
// still fits the format's 32-bit sizes.
constexpr uint32_t kOplLogMaxSamples = 2000000000;

// The longest line, its line end not counted: far more than any write or comment needs,
// and what the reader holds at most, however long the file.
constexpr size_t kOplLogMaxLineBytes = 4096;

struct OplLogWrite {
  uint32_t sample = 0;
  uint8_t reg = 0;
  uint8_t value = 0;
};

struct OplLog {
  std::vector<OplLogWrite> writes;
  uint32_t sample_count = 0;
};

// Reads a log a line at a time, in memory that does not grow with its length: each write
// as it comes, then the end.
class OplLogReader {
 public:
  enum class Next { kWrite, kEnd, kFailed };
  // `name` stands for the file in the messages.
  OplLogReader(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}
  // The next write into *write (kWrite); or kEnd, the end line read and nothing but
  // comments after it, with sample_count(); or kFailed, with error(). After kEnd or
  // kFailed, the same again.
  Next Read(OplLogWrite* write);
  uint32_t sample_count() const { return sample_count_; }
  // Why the log was refused: "file:line: ...".
  const std::string& error() const { return error_; }

 private:
  Next Fail(const std::string& why);

  std::istream& in_;
  std::string name_;
  std::string error_;
  int line_number_ = 0;
  uint32_t last_sample_ = 0;
  uint32_t sample_count_ = 0;
  bool any_write_ = false;
  Next done_ = Next::kWrite;  // kEnd or kFailed once the log is read
};

// Reads a log; on failure returns false and says why in *error ("file:line: ...").
bool ReadOplLog(const std::string& path, OplLog* log, std::string* error);
// The same from a stream; `name` stands for the file in the messages.
bool ParseOplLog(std::istream& in, const std::string& name, OplLog* log, std::string* error);

struct OplStatusChange {
  uint32_t sample = 0;
  uint8_t status = 0;
};

// Plays a log through a freshly constructed chip, a block of samples at a time, so that
// a log of any length renders in the same memory.
class OplLogRenderer {
 public:
  explicit OplLogRenderer(const OplLog& log)
      : log_(&log), end_known_(true), sample_count_(log.sample_count) {}
  // A log as it is read: nothing of it is kept but the write in hand. A log refused part
  // way through stops the render there (failed(), and the reader's error()).
  explicit OplLogRenderer(OplLogReader& reader) : reader_(&reader) {}
  // Samples not yet made, of a log read whole.
  uint32_t samples_left() const { return log_ ? log_->sample_count - sample_ : 0; }
  bool failed() const { return failed_; }
  // Makes up to `count` next samples: what the DAC puts out into `dac`, the frame sums
  // before the DAC format into `linear` (when given), and each change of the status byte,
  // as read before a sample's writes, into `status` (when given; the first sample's
  // status counts as a change). Returns how many were made.
  size_t Render(size_t count, int16_t* dac, int16_t* linear = nullptr,
                std::vector<OplStatusChange>* status = nullptr);

 private:
  // The next write into next_, or the end of the writes; false when the log was refused.
  bool Pull();

  const OplLog* log_ = nullptr;
  OplLogReader* reader_ = nullptr;
  Opl2 chip_;
  uint32_t sample_ = 0;
  size_t next_write_ = 0;  // of a log read whole
  OplLogWrite next_;       // the write in hand, when have_next_
  bool have_next_ = false;
  bool writes_done_ = false;  // no write comes after next_
  bool end_known_ = false;    // sample_count_ is the log's length
  uint32_t sample_count_ = 0;
  bool failed_ = false;
  int last_status_ = -1;
};

struct OplRender {
  std::vector<int16_t> dac;     // what the DAC puts out, one value a frame
  std::vector<int16_t> linear;  // the frame sums before the DAC format
  // The status byte as read before each sample's writes, at every change (and at 0).
  std::vector<OplStatusChange> status;
};

// Renders a whole log at once (for logs of known, modest length).
OplRender RenderOplLog(const OplLog& log);

// The reference vectors' other files: NAME.pcm and NAME.lin.pcm, raw signed 16-bit
// little-endian samples, and NAME.status, "<sample> <status hex>" at every change. A file
// that cannot be read gives nothing.
std::vector<int16_t> ReadOplPcm(const std::string& path);
std::vector<OplStatusChange> ReadOplStatusTrace(const std::string& path);

}  // namespace hosted
