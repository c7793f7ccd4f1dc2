// The live front end: what a person sees and hears of the hosted PC.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/live/display_connection.h"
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
  // Which video driver and which way of scaling it uses, in a line.
  virtual std::string Describe() const = 0;
};

struct WindowOptions {
  Scaling scaling = Scaling::kSharp;
  int width = 960, height = 720;  // the window's size at start
  bool fullscreen = false;        // start in full screen (the desktop's size)
};

// The option values as a command line gives them; false, with the reason, refuses one.
// "960x720": the window's size, each side 320 to 16384.
bool ParseWindowSize(const char* text, WindowOptions* options, std::string* why);
// "sharp", "integer" or "square".
bool ParseScaling(const char* text, WindowOptions* options, std::string* why);

// Opens the window for the PC (and becomes its observer). Returns nullptr with a
// one-line reason when no display can be opened. Should the display go away later (its
// X server ended), `display_lost` is called and ends the process.
std::unique_ptr<Window> OpenWindow(Pc& pc, const WindowOptions& options, DisplayLostHandler display_lost,
                                   std::string* why_not);

// The sound device: when one opens, the emulated chip is put at 388h and the device's
// callback runs the PC's sound timeline (samples and timer ticks) in real time.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
};

// Opens the sound device; nullptr when there is none (the intro then runs in silence,
// its timer ticks driven by a thread of the caller's). `report` tells which driver and
// device opened, or why each driver tried did not.
std::unique_ptr<SoundOutput> OpenSoundOutput(Pc& pc, std::string* report);

// From here on the libraries' own messages (SDL's log, ALSA's errors) are kept, not
// written to the terminal; call before SDL starts.
void QuietLibraries();
// The messages kept so far.
std::vector<std::string> LibraryMessages();

}  // namespace hosted::live
