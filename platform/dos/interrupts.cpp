// Interrupt hooks: Ctrl-Break (1Bh), the user timer tick (1Ch), Ctrl-C from DOS (23h)
// and critical errors (24h). Every hook is given back on every way out of the program
// (DosExit); DOS itself would restore only 22h, 23h and 24h.
#include "platform/interrupts.h"

#include "platform/dos/bios_call.h"
#include "platform/dos/dos_internal.h"

namespace {

struct FarPointer {
  uint16_t offset;
  uint16_t segment;
};

// One vector taken over by the program, with the handler it displaced.
struct Hook {
  uint8_t vector;
  bool hooked;
  FarPointer previous;
};

Hook g_ctrl_break = {0x1B, false, {0, 0}};
Hook g_timer_tick = {0x1C, false, {0, 0}};
Hook g_dos_break = {0x23, false, {0, 0}};
Hook g_critical_error = {0x24, false, {0, 0}};

FarPointer GetVector(uint8_t vector) {
  IntRegs r = dos::IntRegsFor(static_cast<uint16_t>(0x3500 | vector));
  dos_int21(&r);
  return {r.bx(), r.es};
}

void SetVector(uint8_t vector, FarPointer handler) {
  // DS:DX is the handler; DS is the program's segment for all but a given-back vector,
  // which the set goes through with the segment swapped in for one instruction.
  const uint32_t ax = 0x2500u | vector;
  const uint32_t dx = handler.offset;
  asm volatile(
      "pushw %%ds\n\t"
      "movw %w2, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(ax), "d"(dx), "r"(handler.segment)
      : "memory", "cc");
}

void Take(Hook& hook, void (*entry)()) {
  if (hook.hooked) return;
  // The old vector is saved before the new one is set: a chained handler may run at once.
  hook.previous = GetVector(hook.vector);
  hook.hooked = true;
  SetVector(hook.vector, {dos::NearOffset(reinterpret_cast<const void*>(entry)),
                          dos::ProgramSegment()});
}

void GiveBack(Hook& hook) {
  if (!hook.hooked) return;
  SetVector(hook.vector, hook.previous);
  hook.hooked = false;
}

}  // namespace

void HookCtrlBreak(InterruptRoutine routine) {
  dos_hook_1b_routine = routine;
  dos_hook_23_routine = routine;  // Ctrl-C as DOS reports it counts as a break too
  Take(g_ctrl_break, dos_hook_1b_entry);
}

void UnhookCtrlBreak() {
  GiveBack(g_ctrl_break);
  dos_hook_1b_routine = nullptr;
  dos_hook_23_routine = nullptr;
}

void HookTimerTick(InterruptRoutine routine) {
  dos_hook_1c_routine = routine;
  Take(g_timer_tick, dos_hook_1c_entry);
}

void UnhookTimerTick() {
  // Once the vector points back, the routine is not entered again; a tick in progress
  // cannot be, since the main flow runs only when no tick does.
  GiveBack(g_timer_tick);
  dos_hook_1c_routine = nullptr;
}

namespace dos {

void HookDosInterrupts() {
  dos_critical_code = kNoCriticalError;
  Take(g_dos_break, dos_hook_23_entry);
  Take(g_critical_error, dos_critical_entry);
}

void GiveBackAllHooks() {
  UnhookTimerTick();
  UnhookCtrlBreak();
  GiveBack(g_dos_break);
  GiveBack(g_critical_error);
}

}  // namespace dos
