// The console: start-up, the current text attribute, the break flag and the checked
// screen text output.
#include "platform/console.h"

#include <atomic>

#include "platform/dos_services.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/runtime_error.h"
#include "platform/video_bios.h"

namespace {

StartModeInfo StartMode = {ModeText80x25, false};
uint8_t NormalAttribute = 0x07;
uint8_t TextAttribute = 0x07;
// Set by the Ctrl-Break hook, which may run at any moment; read and cleared by the
// screen text output.
std::atomic<bool> BreakFlag{false};

void OnCtrlBreak() { BreakFlag.store(true); }

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

constexpr ErrorLocation ScreenLineCheck = {0x0001, 0x0136};

}  // namespace

void ConsoleStartup() {
  uint8_t mode = VideoGetMode();
  if (!IsTextMode(mode)) {
    VideoSetMode(ModeText80x25);
    mode = ModeText80x25;
  }
  const uint8_t rows = VideoTextRows();  // 0: the BIOS does not answer, so 25 rows
  StartMode = {mode, rows > 25};
  NormalAttribute = VideoReadAttribute(0) & 0x7F;
  TextAttribute = NormalAttribute;
  HookCtrlBreak(OnCtrlBreak);
}

StartModeInfo ConsoleStartMode() { return StartMode; }
uint8_t ConsoleNormalAttribute() { return NormalAttribute; }
void ConsoleSetTextAttribute(uint8_t attribute) { TextAttribute = attribute; }
uint8_t ConsoleTextAttribute() { return TextAttribute; }

void ScreenWrite(const char* text, uint16_t length) { ScreenOutput(text, length); }

void ScreenWriteLine(const char* text, uint16_t length) {
  ScreenOutput(text, length);
  ScreenOutput("\r\n", 2);
  const uint8_t error = ScreenOutputResult();
  if (error != 0) RunError(error, ScreenLineCheck);
  if (BreakFlag.exchange(false)) {
    while (KeyWaiting()) KeyRead();
    ScreenOutput("^C\r\n", 4);
    DosExit(255);
  }
}
