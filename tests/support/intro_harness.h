// Runs the intro on a virtual PC with a look at every frame.
#pragma once
#include <functional>
#include <memory>

#include "platform/hosted/virtual_pc.h"

namespace testing_support {

struct IntroRun {
  std::unique_ptr<hosted::Pc> pc;
  int exit_code = -1;
  long frames = 0;              // frames drawn (key tests in graphics mode)
  std::vector<int64_t> frame_end_dots;  // emulated time at each frame's key test
};

// Called at the end of frame n (its key test), with the PC as the frame left it.
using FrameCheck = std::function<void(long frame, hosted::Pc& pc)>;

// Runs the intro until a keystroke queued before frame `last_frame` ends it (1: a key
// is waiting at start). `prepare` may set up the PC before the program starts.
IntroRun RunIntro(long last_frame, const FrameCheck& at_frame = nullptr,
                  hosted::PcOptions options = {},
                  const std::function<void(hosted::Pc&)>& prepare = nullptr);

}  // namespace testing_support
