// The console: start-up, the current text attribute, the break flag and the checked
// screen text output.
#include "platform/console.h"

#include <atomic>

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/runtime_error.h"
#include "platform/video_bios.h"

namespace {

StartModeInfo g_start_mode = {kModeText80x25, false};
uint8_t g_normal_attribute = 0x07;
uint8_t g_text_attribute = 0x07;
// Set by the Ctrl-Break hook, which may run at any moment; read and cleared by the
// screen text output.
std::atomic<bool> g_break_pending{false};

void OnCtrlBreak() { g_break_pending.store(true); }

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

constexpr ErrorLocation kScreenLineCheck = {0x0001, 0x0136};

}  // namespace

void ConsoleStartup() {
  uint8_t mode = VideoGetMode();
  if (!IsTextMode(mode)) {
    VideoSetMode(kModeText80x25);
    mode = kModeText80x25;
  }
  const uint8_t rows = VideoTextRows();  // 0: the BIOS does not answer, so 25 rows
  g_start_mode = {mode, rows > 25};
  g_normal_attribute = VideoReadAttribute(0) & 0x7F;
  g_text_attribute = g_normal_attribute;
  HookCtrlBreak(OnCtrlBreak);
}

StartModeInfo ConsoleStartMode() { return g_start_mode; }
uint8_t ConsoleNormalAttribute() { return g_normal_attribute; }
void ConsoleSetTextAttribute(uint8_t attribute) { g_text_attribute = attribute; }
uint8_t ConsoleTextAttribute() { return g_text_attribute; }

void ScreenWrite(const char* text, uint16_t length) { ScreenOutput(text, length); }

void ScreenWriteLine(const char* text, uint16_t length) {
  ScreenOutput(text, length);
  ScreenOutput("\r\n", 2);
  const uint8_t error = ScreenOutputResult();
  if (error != 0) RunError(error, kScreenLineCheck);
  if (g_break_pending.exchange(false)) {
    while (KeyWaiting()) KeyRead();
    ScreenOutput("^C\r\n", 4);
    DosExit(255);
  }
}
