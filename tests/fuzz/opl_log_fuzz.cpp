// The OPL2 log reader on any text, and the chip on whatever a log that passes writes:
// the first 20,000 samples are rendered, a block at a time, from the log read whole and
// from the log as it is read; the two must agree, sample for sample, and a log the
// whole reading refuses must stop the other with the same reason.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"

namespace {

std::vector<int16_t> RenderStart(hosted::OplLogRenderer& renderer) {
  std::vector<int16_t> samples, dac(1024), linear(1024);
  std::vector<hosted::OplStatusChange> status;
  while (samples.size() < 20000) {
    const size_t n = renderer.Render(dac.size(), dac.data(), linear.data(), &status);
    if (n == 0) break;
    samples.insert(samples.end(), dac.begin(), dac.begin() + static_cast<long>(n));
  }
  return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream whole_in(text), streamed_in(text);
  hosted::OplLog log;
  std::string error;
  const bool parsed = hosted::ParseOplLog(whole_in, "fuzz.log", &log, &error);
  hosted::OplLogReader reader(streamed_in, "fuzz.log");
  hosted::OplLogRenderer streamed(reader);
  const std::vector<int16_t> as_read = RenderStart(streamed);
  if (!parsed) {
    // Rendering stops at the fault, or before it at the 20,000 samples.
    if (streamed.failed() && reader.error() != error) std::abort();
    return 0;
  }
  hosted::OplLogRenderer renderer(log);
  if (RenderStart(renderer) != as_read || streamed.failed()) std::abort();
  return 0;
}
