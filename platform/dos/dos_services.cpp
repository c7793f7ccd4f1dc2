// DOS services other than files (INT 21h), the program's entry and its end.
#include "platform/dos_services.h"

#include "platform/dos/bios_call.h"
#include "platform/dos/dos_internal.h"

namespace {

// Null means no procedure is set; DosExit takes it out before calling it.
void (*g_exit_procedure)() = nullptr;

// Returns DOS's error code, 0 on success. DOS gets only a near offset, so the text must lie in the
// program's segment.
uint8_t WriteHandle(uint16_t handle, const char* text, uint16_t length) {
  IntRegs r = dos::IntRegsFor(0x4000);
  r.ebx = handle;
  r.ecx = length;
  r.edx = dos::NearOffset(text);
  dos_int21(&r);
  return r.carry() ? r.al() : 0;
}

}  // namespace

// DOS packs the time in CX and DX, high byte first: 13:05 comes back as CX = 0D05h.
DosTime DosGetTime() {
  IntRegs r = dos::IntRegsFor(0x2C00);
  dos_int21(&r);
  DosTime time;
  time.hour = static_cast<uint8_t>(r.ecx >> 8);
  time.minute = static_cast<uint8_t>(r.ecx);
  time.second = static_cast<uint8_t>(r.edx >> 8);
  time.hundredths = static_cast<uint8_t>(r.edx);
  return time;
}

uint8_t DosWriteStandardOutput(const char* text, uint16_t length) {
  return WriteHandle(1, text, length);
}

uint8_t DosWriteStandardError(const char* text, uint16_t length) {
  return WriteHandle(2, text, length);
}

// Holds one procedure; a later call replaces the earlier one.
void SetExitProcedure(void (*procedure)()) { g_exit_procedure = procedure; }

void DosExit(uint8_t code) {
  // The procedure runs once, even when it ends the program itself.
  void (*procedure)() = g_exit_procedure;
  // Cleared before the call, so a nested DosExit finds null and goes straight on to end the
  // program.
  g_exit_procedure = nullptr;
  if (procedure != nullptr) procedure();
  // Must precede 4Ch, or the vectors would still point into memory DOS has freed.
  dos::GiveBackAllHooks();
  IntRegs r = dos::IntRegsFor(static_cast<uint16_t>(0x4C00 | code));
  dos_int21(&r);
  for (;;) {
  }
}

extern "C" [[noreturn]] void DosProgramMain() {
  dos::HookDosInterrupts();
  DosProgramEntry();
  DosExit(0);
}
