// opl-wav: renders an OPL2 register log (the reference vectors' text format) through the
// emulated YM3812 into a 16-bit mono WAV file at the chip's rate (49,716 Hz).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"
#include "platform/opl2_registers.h"
#include "tools/capture/capture_files.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: opl-wav IN.log OUT.wav\n"
               "Renders an OPL2 register log through the emulated YM3812 and writes the DAC\n"
               "output as a 16-bit mono WAV file at %u Hz.\n"
               "Log lines: '<sample> <reg hex> <value hex>' (writes, sorted by sample, applied\n"
               "before that sample is made), '# comment', and last '<samples> end'.\n",
               Opl2SampleRateHz);
}

}  // namespace

int main(int argc, char** argv) {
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
  const hosted::OplRender render = hosted::RenderOplLog(log);
  capture::WavWriter wav;
  if (!wav.Open(argv[2], &error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  wav.Write(render.dac.data(), render.dac.size());
  if (!wav.Close()) {
    std::fprintf(stderr, "opl-wav: %s: write failed\n", argv[2]);
    return 1;
  }
  return 0;
}
