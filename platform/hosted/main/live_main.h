// Running a program on the hosted PC with the live clock.
#pragma once

#include "platform/hosted/command_line.h"
#include "platform/hosted/live/front_end.h"

namespace hosted {

// The choices of a program with a window: the window, and whether the PC has a sound
// card.
struct LiveOptions {
  live::WindowOptions window;
  bool sound = true;     // false: a PC without a sound card (silence, moving bars)
  bool verbose = false;  // at the end, the drivers used and the libraries' messages
};

struct LiveProgram {
  CommandLine command_line;
  void (*entry)();
  bool uses_graphics;  // opens the window and the sound device
  // What the command line's options fill in as it is read (none: the defaults).
  const LiveOptions* options = nullptr;
};

// Reads the command line, runs the program and returns its exit code.
int RunLive(const LiveProgram& program, int argc, char** argv);

}  // namespace hosted
