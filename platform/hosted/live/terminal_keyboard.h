// The terminal that started the program as a second keyboard while the window shows:
// what is typed there becomes the intro's keystrokes, as keys in the window do; nothing
// is echoed onto the text screen, and nothing typed during the run is left for the
// shell afterwards. The terminal's settings are put back exactly as they were found.
#pragma once
#include <termios.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/hosted/pc.h"

namespace hosted::live {

class TerminalKeyboard {
 public:
  // Takes the keys of the controlling terminal when the program runs in its foreground
  // (a program started in the background, or without a terminal, takes none).
  explicit TerminalKeyboard(Pc& pc);
  // Stops reading and restores the terminal.
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // Puts the terminal's settings back, dropping what was typed and not yet read. Safe
  // from any thread and just before _exit; it does nothing the second time.
  void Restore();

 private:
  void Run();

  Pc& pc_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};  // written to stop the reading thread
  termios saved_{};
  std::atomic<bool> changed_{false};  // the terminal's settings are ours, not yet restored
  std::thread thread_;
};

}  // namespace hosted::live
