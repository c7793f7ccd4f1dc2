// The platform services of the programs, answered by the hosted PC.

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hosted/loaded_digest.h"
#include "platform/hosted/pc.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/program_digest.h"
#include "platform/self_check.h"
#include "platform/vga.h"
#include "platform/video_bios.h"

using hosted::ThePc;

// ---- ports and frame buffer -----------------------------------------------------------

uint8_t PortIn(uint16_t port) { return ThePc().PortIn(port); }
void PortOut(uint16_t port, uint8_t value) { ThePc().PortOut(port, value); }

// A 16-bit offset can point past the visible screen; such writes are dropped, and ScreenGetPixel
// gives 0 there.
void ScreenPutPixel(uint16_t offset, uint8_t colour) {
  if (offset < kScreenBytes) ThePc().frame_buffer()[offset] = colour;
}
uint8_t ScreenGetPixel(uint16_t offset) {
  return offset < kScreenBytes ? ThePc().frame_buffer()[offset] : 0;
}

// ---- video BIOS -----------------------------------------------------------------------

void VideoSetMode(uint8_t mode) { ThePc().SetMode(mode & 0x7F); }
uint8_t VideoGetMode() { return ThePc().mode(); }
// Only page 0 has a cursor here: setting another page's is ignored, and VideoGetCursor answers
// with the same cursor for every page.
void VideoSetCursor(uint8_t page, uint8_t column, uint8_t row) {
  if (page == 0) ThePc().SetCursor(column, row);
}
void VideoGetCursor(uint8_t /*page*/, uint8_t* column, uint8_t* row) {
  *column = ThePc().cursor_column();
  *row = ThePc().cursor_row();
}
// The attribute comes from the cell under the cursor, so callers place the cursor first.
uint8_t VideoReadAttribute(uint8_t /*page*/) {
  hosted::Pc& pc = ThePc();
  return pc.text_cell(pc.cursor_column(), pc.cursor_row()).attribute;
}
uint8_t VideoTextRows() { return ThePc().text_rows(); }
void VideoLoadRom8x8Font() { ThePc().LoadRom8x8Font(); }
void VideoTeletype(uint8_t character, uint8_t colour) { ThePc().Teletype(character, colour); }

// ---- keyboard -------------------------------------------------------------------------

bool KeyWaiting() { return ThePc().KeyWaiting(); }

uint16_t KeyRead() {
  hosted::Pc& pc = ThePc();
  uint16_t keystroke = 0;
  // Waits for a keystroke, a refresh at a time; the virtual clock gives up after about
  // a minute of emulated time, since nobody can type there.
  for (int refresh = 0; !pc.PopKey(&keystroke); ++refresh) {
    // The queue is tried before each wait, so a keystroke already there returns at once. Off the
    // live host, 70 * 60 = 4200 is the limit: the call returns 0 after 4201 waits without a key.
    if (!pc.options().live && refresh > 70 * 60) return 0;
    pc.clock().WaitUntil(pc.clock().Now() + hosted::kDotsPerRefresh);
  }
  return keystroke;
}

// ---- interrupts -----------------------------------------------------------------------

void HookCtrlBreak(InterruptRoutine routine) { ThePc().HookCtrlBreak(routine); }
void UnhookCtrlBreak() { ThePc().HookCtrlBreak(nullptr); }
void HookTimerTick(InterruptRoutine routine) { ThePc().HookTimerTick(routine); }
void UnhookTimerTick() { ThePc().HookTimerTick(nullptr); }

// ---- DOS ------------------------------------------------------------------------------

DosTime DosGetTime() {
  // Peels off the smallest unit first. For t = 4530025: 25 hundredths, leaving 45300 seconds; 0
  // seconds, leaving 755 minutes; 35 minutes and 12 hours, so 12:35:00.25. The % 24 wraps a count
  // of a day or more.
  uint32_t t = ThePc().TimeOfDayHundredths();
  DosTime time{};
  time.hundredths = static_cast<uint8_t>(t % 100);
  t /= 100;
  time.second = static_cast<uint8_t>(t % 60);
  t /= 60;
  time.minute = static_cast<uint8_t>(t % 60);
  time.hour = static_cast<uint8_t>(t / 60 % 24);
  return time;
}

uint8_t DosWriteStandardOutput(const char* text, uint16_t length) {
  ThePc().WriteStandardOutput(text, length);
  return 0;
}

uint8_t DosWriteStandardError(const char* text, uint16_t length) {
  ThePc().WriteStandardError(text, length);
  return 0;
}

void SetExitProcedure(void (*procedure)()) { ThePc().SetExitProcedure(procedure); }

// Does not return to its caller. The exit procedure runs first, while the machine is still
// installed; the exception then unwinds the program's frames up to RunProgram, which returns the
// code.
void DosExit(uint8_t code) {
  ThePc().RunExitProcedure();
  throw hosted::ProgramExit{code};
}

// ---- console output -------------------------------------------------------------------

namespace {
// Holds only the latest reported error; a second report before it is read replaces the first.
uint8_t g_screen_output_error = 0;
}

void ScreenOutput(const char* text, uint16_t length) {
  hosted::Pc& pc = ThePc();
  // The console's attribute is copied before each write, so a colour change takes effect with the
  // next text.
  pc.SetTextAttribute(ConsoleTextAttribute());
  pc.WriteText(text, length);
}

// Reading the result also clears it, so a failure is reported once and the next call gives 0
// unless a new one came in.
uint8_t ScreenOutputResult() {
  const uint8_t error = g_screen_output_error;
  g_screen_output_error = 0;
  return error;
}

namespace hosted {
// The terminal front end reports a failed write to the terminal here (a DOS error
// number; for instance 29 write fault).
void ReportScreenOutputError(uint8_t error) { g_screen_output_error = error; }
}  // namespace hosted

// ---- integrity self-check ----------------------------------------------------------------

bool ProgramFileIntact() {
  hosted::Pc& pc = ThePc();
  // Off the live host the answer is an option, so a run can choose either outcome without a file
  // being measured.
  if (!pc.options().live) return pc.options().program_intact;
  hosted::LoadedDigest digest;
  // Passes only if the running executable could be measured, holds exactly one marker and its
  // computed CRC equals the stored one. A file that cannot be measured counts as not intact.
  return hosted::MeasureProgramFile("/proc/self/exe", &digest) && digest.markers == 1 &&
         digest.crc == DigestScanner::StoredCrc();
}
