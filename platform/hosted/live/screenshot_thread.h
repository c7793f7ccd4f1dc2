// Print Screen's pictures are saved on a thread of their own: finding the pictures
// directory reads the user's settings, and a home on a network that hangs would
// otherwise hang the window, its keys and the intro with it. The window hands the
// picture over and goes on; where it went is told when the thread has saved it.
#pragma once
#include <memory>
#include <string>

#include "platform/hosted/pc.h"

namespace hosted::live {

class ScreenshotThread {
 public:
  ScreenshotThread();
  // Waits a moment for a screenshot being saved, then leaves one that hangs to the end
  // of the process.
  ~ScreenshotThread();
  ScreenshotThread(const ScreenshotThread&) = delete;
  ScreenshotThread& operator=(const ScreenshotThread&) = delete;

  // Queues the picture to be saved; false, with the reason, when it cannot be (so many
  // are still waiting that this one is dropped, or no thread can be started).
  bool Save(const Picture& picture, std::string* why);
  // The next screenshot's outcome, once one is saved (or could not be): "screenshot
  // saved as PATH" or "no screenshot: WHY". False when none is ready.
  bool TakeOutcome(std::string* message);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;  // the thread holds it too: it may outlive this
};

}  // namespace hosted::live
