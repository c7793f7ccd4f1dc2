// What the DOS services share among themselves.
#pragma once
#include <stdint.h>

namespace dos {

constexpr uint16_t kNoCriticalError = 0xFFFF;

// At start: Ctrl-C from DOS only sets the break flag (once a break routine is hooked),
// and a critical error fails the DOS call instead of asking the user.
void HookDosInterrupts();
// Every vector that the program took, back to its earlier handler.
void GiveBackAllHooks();

}  // namespace dos

// The program's own entry, which the start-up calls and which never returns.
void DosProgramEntry();
