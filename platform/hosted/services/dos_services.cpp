// DOS services other than files on the hosted PC: the host's time of day and standard
// handles, and the end of the program.
#include "platform/dos_services.h"

#include "platform/hosted/pc.h"

using hosted::ThePc;

DosTime DosGetTime() {
  uint32_t t = ThePc().host().TimeOfDayHundredths();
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
  ThePc().host().WriteStandardOutput(text, length);
  return 0;
}

uint8_t DosWriteStandardError(const char* text, uint16_t length) {
  ThePc().host().WriteStandardError(text, length);
  return 0;
}

void SetExitProcedure(void (*procedure)()) { ThePc().SetExitProcedure(procedure); }

void DosExit(uint8_t code) {
  ThePc().RunExitProcedure();
  throw hosted::ProgramExit{code};
}
