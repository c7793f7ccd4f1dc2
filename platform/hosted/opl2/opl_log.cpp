#include "platform/hosted/opl2/opl_log.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/hosted/opl2/opl2.h"

namespace hosted {

bool ReadOplLog(const std::string& path, OplLog* log, std::string* error) {
  *log = OplLog{};
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  std::string line;
  int line_number = 0;
  bool ended = false;
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(line_number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (ended) return fail("text after the end line");
    std::istringstream fields(line);
    unsigned long sample = 0;
    std::string reg_text, value_text, rest;
    if (!(fields >> sample >> reg_text)) return fail("expected '<sample> <reg> <value>'");
    if (reg_text == "end") {
      if (fields >> rest) return fail("text after 'end'");
      log->sample_count = static_cast<uint32_t>(sample);
      ended = true;
      continue;
    }
    if (!(fields >> value_text) || (fields >> rest)) return fail("expected '<sample> <reg> <value>'");
    unsigned reg = 0, value = 0;
    char tail = 0;
    if (std::sscanf(reg_text.c_str(), "%x%c", &reg, &tail) != 1 || reg > 0xFF ||
        std::sscanf(value_text.c_str(), "%x%c", &value, &tail) != 1 || value > 0xFF) {
      return fail("register and value must be hexadecimal bytes");
    }
    if (!log->writes.empty() && sample < log->writes.back().sample) return fail("writes not sorted by sample");
    log->writes.push_back({static_cast<uint32_t>(sample), static_cast<uint8_t>(reg),
                           static_cast<uint8_t>(value)});
  }
  if (!ended) return fail("missing '<samples> end' line");
  if (!log->writes.empty() && log->writes.back().sample > log->sample_count) {
    return fail("write after the end");
  }
  return true;
}

OplRender RenderOplLog(const OplLog& log) {
  OplRender render;
  render.dac.resize(log.sample_count);
  render.linear.resize(log.sample_count);
  Opl2 chip;
  size_t next = 0;
  int last_status = -1;
  for (uint32_t n = 0; n < log.sample_count; ++n) {
    const uint8_t status = chip.ReadStatus();
    if (status != last_status) {
      render.status.push_back({n, status});
      last_status = status;
    }
    for (; next < log.writes.size() && log.writes[next].sample == n; ++next) {
      chip.WriteAddress(log.writes[next].reg);
      chip.WriteData(log.writes[next].value);
    }
    render.dac[n] = chip.GenerateSample();
    render.linear[n] = chip.LastLinearSample();
  }
  return render;
}

}  // namespace hosted
