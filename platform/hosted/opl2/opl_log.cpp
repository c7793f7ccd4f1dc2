#include "platform/hosted/opl2/opl_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hosted {

namespace {

// Decimal digits only, no sign, at most kOplLogMaxSamples.
bool ParseSampleNumber(const std::string& text, uint32_t* value) {
  // Ten characters are enough for the limit, and they keep the sum below 10,000,000,000, which
  // needs the 64-bit n. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > kOplLogMaxSamples) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One or two hexadecimal digits.
bool ParseHexByte(const std::string& text, uint8_t* value) {
  // Two digits give at most 255, so the cast below loses nothing: "3f" becomes 3 * 16 + 15 = 63.
  if (text.empty() || text.size() > 2) return false;
  int n = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    n = n * 16 + digit;
  }
  *value = static_cast<uint8_t>(n);
  return true;
}

}  // namespace

OplLogReader::Next OplLogReader::Fail(const std::string& why) {
  error_ = name_ + ":" + std::to_string(line_number_) + ": " + why;
  done_ = Next::kFailed;
  return done_;
}

OplLogReader::Next OplLogReader::Read(OplLogWrite* write) {
  if (done_ != Next::kWrite) return done_;
  bool ended = false;
  char text[kOplLogMaxLineBytes + 2];  // the line, a '\r' before its end, and the 0
  int read_error = 0;  // the system's reason when a read fails
  for (;;) {
    errno = 0;
    in_.getline(text, sizeof text);
    if (in_.bad()) read_error = errno;
    if (in_.gcount() == 0 && !in_.good()) break;  // nothing more
    ++line_number_;
    if (in_.fail() && !in_.bad()) {
      // The buffer filled before the line's end.
      if (static_cast<size_t>(in_.gcount()) + 1 >= sizeof text) {
        return Fail("a line longer than " + std::to_string(kOplLogMaxLineBytes) + " bytes");
      }
    }
    if (in_.bad()) break;
    // The characters read, zero bytes too; the line end is counted but not stored.
    std::string line(text, static_cast<size_t>(in_.gcount()) - (in_.eof() ? 0 : 1));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kOplLogMaxLineBytes) {
      return Fail("a line longer than " + std::to_string(kOplLogMaxLineBytes) + " bytes");
    }
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (ended) return Fail("text after the end line");
    std::istringstream fields(line);
    std::string sample_text, reg_text, value_text, rest;
    if (!(fields >> sample_text >> reg_text)) return Fail("expected '<sample> <reg> <value>'");
    uint32_t sample = 0;
    if (!ParseSampleNumber(sample_text, &sample)) {
      return Fail("'" + sample_text + "' is no sample number: decimal digits, at most " +
                  std::to_string(kOplLogMaxSamples) + " (11 h 10 min)");
    }
    if (reg_text == "end") {
      if (fields >> rest) return Fail("text after 'end'");
      if (any_write_ && last_sample_ > sample) return Fail("write after the end");
      sample_count_ = sample;
      ended = true;
      continue;
    }
    if (!(fields >> value_text) || (fields >> rest)) return Fail("expected '<sample> <reg> <value>'");
    OplLogWrite w;
    w.sample = sample;
    if (!ParseHexByte(reg_text, &w.reg) || !ParseHexByte(value_text, &w.value)) {
      return Fail("register and value must be hexadecimal bytes");
    }
    if (any_write_ && sample < last_sample_) return Fail("writes not sorted by sample");
    any_write_ = true;
    last_sample_ = sample;
    *write = w;
    return Next::kWrite;
  }
  if (in_.bad()) {
    if (read_error == 0) return Fail("cannot be read");
    error_ = name_ + ": " + std::strerror(read_error);  // a folder, an I/O error
    done_ = Next::kFailed;
    return done_;
  }
  if (!ended) return Fail("missing '<samples> end' line");
  done_ = Next::kEnd;
  return done_;
}

bool ParseOplLog(std::istream& in, const std::string& name, OplLog* log, std::string* error) {
  *log = OplLog{};
  OplLogReader reader(in, name);
  OplLogWrite write;
  OplLogReader::Next next;
  while ((next = reader.Read(&write)) == OplLogReader::Next::kWrite) log->writes.push_back(write);
  if (next == OplLogReader::Next::kFailed) {
    *error = reader.error();
    return false;
  }
  log->sample_count = reader.sample_count();
  return true;
}

bool ReadOplLog(const std::string& path, OplLog* log, std::string* error) {
  errno = 0;
  std::ifstream in(path);
  if (!in) {
    *log = OplLog{};
    *error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot open");
    return false;
  }
  return ParseOplLog(in, path, log, error);  // a failed read says why, as the system tells it
}

bool OplLogRenderer::Pull() {
  if (log_) {
    if (next_write_ < log_->writes.size()) {
      next_ = log_->writes[next_write_++];
      have_next_ = true;
    } else {
      writes_done_ = true;
    }
    return true;
  }
  switch (reader_->Read(&next_)) {
    case OplLogReader::Next::kWrite:
      have_next_ = true;
      return true;
    case OplLogReader::Next::kEnd:
      writes_done_ = end_known_ = true;
      sample_count_ = reader_->sample_count();
      return true;
    case OplLogReader::Next::kFailed:
      break;
  }
  failed_ = true;
  return false;
}

// Sample N is made once the log is known to go on past it: a write after N, or the end
// beyond N. Its writes reach the chip as they are read, so that none is held; those at
// the end's own sample reach it too, and change nothing that is made.
size_t OplLogRenderer::Render(size_t count, int16_t* dac, int16_t* linear,
                              std::vector<OplStatusChange>* status) {
  size_t made = 0;
  while (made < count && !failed_) {
    if (end_known_ && sample_ >= sample_count_) break;
    const uint8_t now = status ? chip_.ReadStatus() : 0;
    for (;;) {
      if (!have_next_ && !writes_done_ && !Pull()) return made;
      if (!have_next_ || next_.sample != sample_) break;
      chip_.WriteAddress(next_.reg);
      chip_.WriteData(next_.value);
      have_next_ = false;
    }
    if (end_known_ && sample_ >= sample_count_) break;  // the end came with this sample's writes
    if (status && now != last_status_) {
      status->push_back({sample_, now});
      last_status_ = now;
    }
    // The samples up to the next write at once (one at a time while the status is read).
    size_t run = status ? 1 : count - made;
    if (end_known_) run = std::min<size_t>(run, sample_count_ - sample_);
    if (have_next_ && next_.sample > sample_) run = std::min<size_t>(run, next_.sample - sample_);
    chip_.GenerateSamples(dac + made, linear ? linear + made : nullptr, run);
    made += run;
    sample_ += static_cast<uint32_t>(run);
  }
  return made;
}

OplRender RenderOplLog(const OplLog& log) {
  OplRender render;
  render.dac.resize(log.sample_count);
  render.linear.resize(log.sample_count);
  OplLogRenderer(log).Render(log.sample_count, render.dac.data(), render.linear.data(), &render.status);
  return render;
}

std::vector<int16_t> ReadOplPcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through uint8_t stops a negative char from filling the high byte with ones. Bytes 34h
    // 12h give 1234h.
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

std::vector<OplStatusChange> ReadOplStatusTrace(const std::string& path) {
  std::vector<OplStatusChange> trace;
  std::ifstream in(path);
  std::string sample_text, status_text;
  uint32_t sample = 0;
  uint8_t status = 0;
  // Stops at the first malformed pair and keeps the changes read before it.
  while (in >> sample_text >> status_text && ParseSampleNumber(sample_text, &sample) &&
         ParseHexByte(status_text, &status)) {
    trace.push_back({sample, status});
  }
  return trace;
}

}  // namespace hosted
