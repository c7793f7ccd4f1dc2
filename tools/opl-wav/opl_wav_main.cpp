// opl-wav: renders an OPL2 register log (the reference vectors' text format) through the
// emulated YM3812 into a 16-bit mono WAV file at the chip's rate (49,716 Hz).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/command_line.h"
#include "platform/hosted/opl2/opl_log.h"
#include "platform/hosted/process_start.h"
#include "tools/capture/capture_files.h"
#include "tools/output/output_file.h"

int main(int argc, char** argv) {
  if (!hosted::PrepareProcess()) return 1;
  const hosted::CommandLine command_line{
      .program = "opl-wav",
      .about = "Renders an OPL2 register log through the emulated YM3812 and writes the DAC\n"
               "output as a 16-bit mono WAV file at 49,716 Hz (3,579,545 / 72).\n"
               "Log lines: '<sample> <reg hex> <value hex>' (writes, sorted by sample, applied\n"
               "before that sample is made), '# comment', and last '<samples> end'; lines of at\n"
               "most 4,096 bytes. At most 2,000,000,000 samples (11 h 10 min), rendered a\n"
               "block at a time as the log is read. OUT.wav is written under a temporary name\n"
               "beside it and appears only when complete; it must not be IN.log.",
      .options = {},
      .operands = "IN.log OUT.wav",
      .operand_count = 2,
      .epilogue = "Exit codes: 0 after writing OUT.wav, 1 when a file cannot be read or written or\n"
                  "the log is refused, 2 after a wrong argument.",
  };
  std::vector<std::string> files;
  if (const std::optional<int> exit_code = hosted::ParseCommandLine(command_line, argc, argv, &files)) {
    return *exit_code;
  }
  if (files[0].empty() || files[1].empty()) {
    std::fprintf(stderr, "opl-wav: %s wants a file name, not an empty one\nTry 'opl-wav --help' for more information.\n",
                 files[0].empty() ? "IN.log" : "OUT.wav");
    return 2;
  }
  if (tools::SameFile(files[0], files[1])) {
    std::fprintf(stderr, "opl-wav: %s is the log %s itself: it would be overwritten\n"
                         "Try 'opl-wav --help' for more information.\n",
                 files[1].c_str(), files[0].c_str());
    return 2;
  }
  std::ifstream in(files[0]);
  if (!in) {
    std::fprintf(stderr, "opl-wav: %s: %s\n", files[0].c_str(), std::strerror(errno));
    return 1;
  }
  std::string error;
  capture::WavWriter wav;
  if (!wav.Open(files[1], &error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  // The log is read as it is rendered, a block at a time: the memory does not grow with
  // its length or its number of writes. A log refused part way leaves no WAV file.
  hosted::OplLogReader reader(in, files[0]);
  hosted::OplLogRenderer renderer(reader);
  std::vector<int16_t> block(8192);
  while (!wav.failed()) {
    const size_t made = renderer.Render(block.size(), block.data());
    if (made == 0) break;
    wav.Write(block.data(), made);
  }
  if (renderer.failed()) {
    std::fprintf(stderr, "opl-wav: %s\n", reader.error().c_str());
    wav.Discard();
    return 1;
  }
  if (!wav.Close(&error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
