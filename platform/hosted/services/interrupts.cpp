// The interrupt hooks on the hosted PC: Ctrl-Break with the keyboard, the user timer tick
// with the sound timeline.
#include "platform/interrupts.h"

#include "platform/hosted/pc.h"

using hosted::ThePc;

void HookCtrlBreak(InterruptRoutine routine) { ThePc().keyboard().HookCtrlBreak(routine); }
void UnhookCtrlBreak() { ThePc().keyboard().HookCtrlBreak(nullptr); }
void HookTimerTick(InterruptRoutine routine) { ThePc().sound().HookTimerTick(routine); }
void UnhookTimerTick() { ThePc().sound().HookTimerTick(nullptr); }
