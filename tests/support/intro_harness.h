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
  long frames = 0;                       // frames the display showed
  std::vector<int64_t> frame_refreshes;  // the refresh that showed each
  hosted::Pc& pc() { return machine->pc(); }
  hosted::VirtualHost& host() { return machine->host(); }
};

// Called when the display shows frame n, with the PC as it is then: the picture is frame
// n's, and the program is waiting for the retrace to end before it draws the next one.
using FrameCheck = std::function<void(long frame, hosted::Pc& pc)>;

// Runs the intro until a keystroke queued before frame `last_frame` ends it (1: a key
// is waiting at start). `prepare` may set up the PC before the program starts.
IntroRun RunIntro(long last_frame, const FrameCheck& at_frame = nullptr,
                  const hosted::VirtualPcOptions& options = {},
                  const std::function<void(hosted::Pc&)>& prepare = nullptr);

}  // namespace testing_support
