#include "platform/hosted/opl2/opl_log.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hosted {

namespace {

// Decimal digits only, no sign, at most kOplLogMaxSamples.
bool ParseSampleNumber(const std::string& text, uint32_t* value) {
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

bool ParseOplLog(std::istream& in, const std::string& name, OplLog* log, std::string* error) {
  *log = OplLog{};
  std::string line;
  int line_number = 0;
  bool ended = false;
  auto fail = [&](const std::string& why) {
    *error = name + ":" + std::to_string(line_number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (ended) return fail("text after the end line");
    std::istringstream fields(line);
    std::string sample_text, reg_text, value_text, rest;
    if (!(fields >> sample_text >> reg_text)) return fail("expected '<sample> <reg> <value>'");
    uint32_t sample = 0;
    if (!ParseSampleNumber(sample_text, &sample)) {
      return fail("'" + sample_text + "' is no sample number: decimal digits, at most " +
                  std::to_string(kOplLogMaxSamples) + " (11 h 10 min)");
    }
    if (reg_text == "end") {
      if (fields >> rest) return fail("text after 'end'");
      if (!log->writes.empty() && log->writes.back().sample > sample) return fail("write after the end");
      log->sample_count = sample;
      ended = true;
      continue;
    }
    if (!(fields >> value_text) || (fields >> rest)) return fail("expected '<sample> <reg> <value>'");
    OplLogWrite write;
    write.sample = sample;
    if (!ParseHexByte(reg_text, &write.reg) || !ParseHexByte(value_text, &write.value)) {
      return fail("register and value must be hexadecimal bytes");
    }
    if (!log->writes.empty() && sample < log->writes.back().sample) return fail("writes not sorted by sample");
    log->writes.push_back(write);
  }
  if (in.bad()) return fail("cannot be read");
  if (!ended) return fail("missing '<samples> end' line");
  return true;
}

bool ReadOplLog(const std::string& path, OplLog* log, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *log = OplLog{};
    *error = path + ": cannot open";
    return false;
  }
  return ParseOplLog(in, path, log, error);
}

size_t OplLogRenderer::Render(size_t count, int16_t* dac, int16_t* linear,
                              std::vector<OplStatusChange>* status) {
  size_t made = 0;
  while (made < count && sample_ < log_.sample_count) {
    if (status) {
      const uint8_t now = chip_.ReadStatus();
      if (now != last_status_) {
        status->push_back({sample_, now});
        last_status_ = now;
      }
    }
    for (; next_write_ < log_.writes.size() && log_.writes[next_write_].sample == sample_; ++next_write_) {
      chip_.WriteAddress(log_.writes[next_write_].reg);
      chip_.WriteData(log_.writes[next_write_].value);
    }
    // The samples up to the next write at once (one at a time while the status is read).
    size_t run = status ? 1 : std::min<size_t>(count - made, log_.sample_count - sample_);
    if (next_write_ < log_.writes.size()) run = std::min<size_t>(run, log_.writes[next_write_].sample - sample_);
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
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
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
  while (in >> sample_text >> status_text && ParseSampleNumber(sample_text, &sample) &&
         ParseHexByte(status_text, &status)) {
    trace.push_back({sample, status});
  }
  return trace;
}

}  // namespace hosted
