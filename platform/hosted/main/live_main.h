// Running a program on the hosted PC with the live clock.
#pragma once

#include <atomic>
#include <memory>

#include "platform/hosted/command_line.h"
#include "platform/hosted/live/front_end.h"
#include "platform/hosted/live/live_host.h"
#include "platform/hosted/pc.h"

namespace hosted {

// The choices of a program with a window: the window, and whether the PC has a sound
// card.
struct LiveOptions {
  live::WindowOptions window;
  bool sound = true;     // false: a PC without a sound card (silence, moving bars)
  bool verbose = false;  // at the end, the drivers used and the libraries' messages
};

// What a person sees and hears of the machine beside the terminal: a graphics program's
// window and sound. It is opened before the program starts and closed after it ends.
class LiveFrontEnd {
 public:
  virtual ~LiveFrontEnd() = default;
  // Serves the window's events on the calling (main) thread until `done` becomes true.
  virtual void RunEventLoop(const std::atomic<bool>& done) = 0;
  // --verbose: on standard error, what the window and the sound used and the libraries'
  // own messages, each line beginning with the program's name.
  virtual void TellDrivers(const char* program) const = 0;
};

// Opens the front end for the PC; nullptr, having said why on standard error, when no
// window can be opened.
// `display_lost` is called, and ends the process, when the window's display goes away.
using OpenLiveFrontEnd = std::unique_ptr<LiveFrontEnd> (*)(const char* program, const LiveOptions& options, Pc& pc,
                                                           const live::LiveHost& host,
                                                           live::DisplayLostHandler display_lost);

struct LiveProgram {
  CommandLine command_line;
  void (*entry)();
  // The window and the sound device of a graphics program; none for a text program,
  // whose only screen is the terminal.
  OpenLiveFrontEnd open_front_end = nullptr;
  // What the command line's options fill in as it is read (none: the defaults).
  const LiveOptions* options = nullptr;
};

// Reads the command line, runs the program and returns its exit code.
int RunLive(const LiveProgram& program, int argc, char** argv);

}  // namespace hosted
