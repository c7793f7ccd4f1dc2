// The live front end: what a person sees and hears of the hosted PC.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/hosted/live/presentation.h"
#include "platform/hosted/pc.h"

namespace hosted::live {

// The window: shows the frame buffer through the DAC in the display's 4:3 shape, turns
// key presses into BIOS keystrokes and Ctrl+C / Ctrl+Break into Ctrl-Break. It must be
// opened and run on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  // Runs the window's event loop on the calling thread until `done` becomes true.
  virtual void RunEventLoop(const std::atomic<bool>& done) = 0;
};

struct WindowOptions {
  Scaling scaling = Scaling::kSharp;
  int width = 960, height = 720;  // the window's size at start
  bool fullscreen = false;        // start in full screen (the desktop's size)
};

// Opens the window for the PC (and becomes its observer). Returns nullptr with a
// one-line reason when no display can be opened.
std::unique_ptr<Window> OpenWindow(Pc& pc, const WindowOptions& options, std::string* why_not);

// The sound device: when one opens, the emulated chip is put at 388h and the device's
// callback runs the PC's sound timeline (samples and timer ticks) in real time.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
};

// Opens the sound device; nullptr when there is none (the intro then runs in silence,
// its timer ticks driven by a thread of the caller's).
std::unique_ptr<SoundOutput> OpenSoundOutput(Pc& pc);

}  // namespace hosted::live
