// Running a program on the hosted PC with the live clock.
#pragma once

#include "platform/hosted/command_line.h"

namespace hosted {

struct LiveProgram {
  CommandLine command_line;
  void (*entry)();
  bool uses_graphics;  // opens the window and the sound device
};

// Reads the command line, runs the program and returns its exit code.
int RunLive(const LiveProgram& program, int argc, char** argv);

}  // namespace hosted
