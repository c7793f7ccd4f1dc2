// The text screen on the terminal that the program was started from: the controlling
// terminal, or standard error when there is none. Code page 437 becomes UTF-8.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/hosted/devices/observer.h"

namespace hosted::live {

class TerminalScreen final : public Observer {
 public:
  TerminalScreen();
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // The terminal's rows for the start-up screen: 25, or up to 50 on a taller terminal.
  uint8_t Rows() const;

  // A failed write to the terminal is the screen output's write fault.
  uint8_t OnText(const char* text, size_t length) override;
  // A text mode set clears the screen and puts the cursor at the top left.
  void OnTextClear() override;

 private:
  bool Write(const std::string& s);
  void BuildCodePage();

  int fd_ = 2;
  bool owns_fd_ = false;
  bool is_terminal_ = false;
  std::string glyphs_[256];
};

}  // namespace hosted::live
