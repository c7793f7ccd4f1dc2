// The keyboard BIOS's queue of keystrokes, and its Ctrl-Break. Keys arrive from the
// window's or the signal thread; the program reads them on its own. The queue has its
// own lock, and so has the Ctrl-Break hook.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/interrupts.h"

namespace hosted {

class KeyboardQueue {
 public:
  // A keystroke: scan code in the high byte, character in the low byte. A full queue
  // (15 keystrokes, as the BIOS's ring holds) drops it.
  void Push(uint16_t keystroke);
  // Service 01h: whether a keystroke is queued; it stays queued.
  bool Waiting();
  // Takes the next keystroke; false when none is queued.
  bool Pop(uint16_t* keystroke);
  size_t Queued();
  // Ctrl-Break as the keyboard BIOS handles it: the queue is emptied, an empty keystroke
  // (0000h) is queued and the Ctrl-Break hook (INT 1Bh) runs. One that comes before the
  // program has hooked Ctrl-Break waits for the hook, so that it still ends the program
  // as a break.
  void CtrlBreak();

  void HookCtrlBreak(InterruptRoutine routine);
  bool ctrl_break_hooked() const { return ctrl_break_routine_.load() != nullptr; }

 private:
  std::mutex lock_;
  std::deque<uint16_t> keys_;
  std::mutex break_lock_;  // orders a Ctrl-Break against the hook being set
  std::atomic<InterruptRoutine> ctrl_break_routine_{nullptr};
  bool break_waiting_ = false;  // guarded by break_lock_
};

}  // namespace hosted
