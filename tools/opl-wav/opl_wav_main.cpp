// opl-wav: renders an OPL2 register log (the reference vectors' text format) through the
// emulated YM3812 into a 16-bit mono WAV file at the chip's rate (49,716 Hz).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"
#include "platform/hosted/process_start.h"
#include "tools/capture/capture_files.h"

namespace {

constexpr uint32_t kSampleRateHz = 49716;

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: opl-wav IN.log OUT.wav\n"
               "Renders an OPL2 register log through the emulated YM3812 and writes the DAC\n"
               "output as a 16-bit mono WAV file at %u Hz.\n"
               "Log lines: '<sample> <reg hex> <value hex>' (writes, sorted by sample, applied\n"
               "before that sample is made), '# comment', and last '<samples> end', which\n"
               "follows the last write. At most %u samples (11 h 10 min).\n",
               kSampleRateHz, hosted::kOplLogMaxSamples);
}

}  // namespace

int main(int argc, char** argv) {
  if (!hosted::PrepareProcess()) return 1;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc != 3) {
    PrintUsage(stderr);
    return 2;
  }
  hosted::OplLog log;
  std::string error;
  if (!hosted::ReadOplLog(argv[1], &log, &error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  capture::WavWriter wav;
  if (!wav.Open(argv[2], &error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  // A block at a time: the memory does not grow with the log's length.
  hosted::OplLogRenderer renderer(log);
  std::vector<int16_t> block(8192);
  while (!wav.failed()) {
    const size_t made = renderer.Render(block.size(), block.data());
    if (made == 0) break;
    wav.Write(block.data(), made);
  }
  if (!wav.Close(&error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
