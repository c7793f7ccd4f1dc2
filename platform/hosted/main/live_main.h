// Running a program on the hosted PC with the live clock.
#pragma once

namespace hosted {

struct LiveProgram {
  const char* name;
  void (*entry)();
  bool uses_graphics;  // opens the window and the sound device
};

// Runs the program and returns its exit code.
int RunLive(const LiveProgram& program, int argc, char** argv);

}  // namespace hosted
