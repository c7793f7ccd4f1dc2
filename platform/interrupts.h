// Interrupt hooks: the Ctrl-Break interrupt (1Bh) and the user timer tick (1Ch).
// A hook routine runs whole, as an interrupt handler does: it must not wait and must
// only touch state that it shares with the main flow in whole bytes.
#pragma once
#include <stdint.h>

using InterruptRoutine = void (*)();

// Hooks Ctrl-Break with the routine; the previous handler comes back with
// UnhookCtrlBreak, and on every way out of the program.
void HookCtrlBreak(InterruptRoutine routine);
void UnhookCtrlBreak();

// The timer tick: 1,193,182 / 65,536 Hz (about 18.2065 per second).
constexpr uint32_t TimerInputHz = 1193182;
constexpr uint32_t TimerDivisor = 65536;
// Hooks the timer tick with the routine; while hooked the previous handler is not
// called. After UnhookTimerTick returns, the routine is not running and is not called
// again. The hook is also given back on every way out of the program.
void HookTimerTick(InterruptRoutine routine);
void UnhookTimerTick();
