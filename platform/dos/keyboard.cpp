// The keyboard BIOS (INT 16h).
#include "platform/keyboard.h"

#include "platform/dos/bios_call.h"

// KeyWaiting peeks, leaving the key queued; KeyRead removes it, waiting if there is none.
bool KeyWaiting() {
  IntRegs r = dos::IntRegsFor(0x0100);
  dos_int16(&r);
  return !r.zero();
}

uint16_t KeyRead() {
  IntRegs r = dos::IntRegsFor(0x0000);
  dos_int16(&r);
  return r.ax();
}
