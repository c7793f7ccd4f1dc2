// Running a program on the hosted PC with the live clock.
#pragma once

#include "platform/hosted/live/front_end.h"

namespace hosted {

struct LiveProgram {
  const char* name;
  void (*entry)();
  bool uses_graphics;  // opens the window and the sound device
};

// The live programs' choices: the window, and whether the PC has a sound card.
struct LiveOptions {
  live::WindowOptions window;
  bool sound = true;     // false: a PC without a sound card (silence, moving bars)
  bool verbose = false;  // at the end, the drivers used and the libraries' messages
};

// Runs the program and returns its exit code.
int RunLive(const LiveProgram& program, int argc, char** argv);

}  // namespace hosted
