// opl-wav: renders an OPL2 register log (the reference vectors' text format) through the
// emulated YM3812 into a 16-bit mono WAV file at the chip's rate (49,716 Hz).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/command_line.h"
#include "platform/hosted/opl2/opl_log.h"
#include "platform/hosted/process_start.h"
#include "tools/capture/capture_files.h"

int main(int argc, char** argv) {
  if (!hosted::PrepareProcess()) return 1;
  const hosted::CommandLine command_line{
      .program = "opl-wav",
      .about = "Renders an OPL2 register log through the emulated YM3812 and writes the DAC\n"
               "output as a 16-bit mono WAV file at 49,716 Hz (3,579,545 / 72).\n"
               "Log lines: '<sample> <reg hex> <value hex>' (writes, sorted by sample, applied\n"
               "before that sample is made), '# comment', and last '<samples> end'. At most\n"
               "2,000,000,000 samples (11 h 10 min), rendered a block at a time.",
      .options = {},
      .operands = "IN.log OUT.wav",
      .operand_count = 2,
      .epilogue = "Exit codes: 0 after writing OUT.wav, 1 when a file cannot be read or written, 2\n"
                  "after a wrong argument.",
  };
  std::vector<std::string> files;
  if (const std::optional<int> exit_code = hosted::ParseCommandLine(command_line, argc, argv, &files)) {
    return *exit_code;
  }
  hosted::OplLog log;
  std::string error;
  if (!hosted::ReadOplLog(files[0], &log, &error)) {
    std::fprintf(stderr, "opl-wav: %s\n", error.c_str());
    return 1;
  }
  capture::WavWriter wav;
  if (!wav.Open(files[1], &error)) {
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
