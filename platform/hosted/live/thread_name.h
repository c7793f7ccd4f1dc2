// Each thread of a live program names itself, so that `top -H`, `ps -L`, a profiler and
// the live benchmark tell them apart; the main thread (the window's) keeps the
// program's own name. A name has at most 15 characters.
#pragma once
#include <pthread.h>

namespace hosted::live {

// The program on the emulated PC (the intro's frame loop, the converter's run).
inline constexpr char kProgramThreadName[] = "program";
// The timer tick without a sound device (tick_thread.h).
inline constexpr char kTickThreadName[] = "timer-tick";
// Ctrl-C, termination and hang-up (live_main.cpp).
inline constexpr char kSignalThreadName[] = "signals";
// The keys typed in the terminal (terminal_keyboard.h).
inline constexpr char kTerminalKeysThreadName[] = "terminal-keys";
// Print Screen's pictures, saved away from the window (screenshot_thread.h).
inline constexpr char kScreenshotThreadName[] = "screenshots";

inline void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace hosted::live
