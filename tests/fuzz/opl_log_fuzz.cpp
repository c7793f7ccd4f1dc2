// The OPL2 log reader on any text, and the chip on whatever a log that passes writes:
// the first 20,000 samples are rendered, a block at a time.
#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  hosted::OplLog log;
  std::string error;
  if (!hosted::ParseOplLog(in, "fuzz.log", &log, &error)) return 0;
  hosted::OplLogRenderer renderer(log);
  std::vector<int16_t> dac(1024), linear(1024);
  std::vector<hosted::OplStatusChange> status;
  for (size_t made = 0; made < 20000;) {
    const size_t n = renderer.Render(dac.size(), dac.data(), linear.data(), &status);
    if (n == 0) break;
    made += n;
  }
  return 0;
}
