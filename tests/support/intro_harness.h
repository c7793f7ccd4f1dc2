// Runs the intro on a virtual PC with a look at every frame.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/hosted/virtual_pc.h"

namespace testing_support {

struct IntroRun {
  std::unique_ptr<hosted::VirtualPc> machine;
  int exit_code = -1;
  long frames = 0;                      // frames drawn (ended in the graphics mode)
  std::vector<int64_t> frame_end_dots;  // emulated time at each frame's end
  hosted::Pc& pc() { return machine->pc(); }
  hosted::VirtualHost& host() { return machine->host(); }
};

// Called at the end of frame n (its key test), with the PC as the frame left it.
using FrameCheck = std::function<void(long frame, hosted::Pc& pc)>;

// Runs the intro until a keystroke queued before frame `last_frame` ends it (1: a key
// is waiting at start). `prepare` may set up the PC before the program starts.
IntroRun RunIntro(long last_frame, const FrameCheck& at_frame = nullptr,
                  const hosted::VirtualPcOptions& options = {},
                  const std::function<void(hosted::Pc&)>& prepare = nullptr);

}  // namespace testing_support
