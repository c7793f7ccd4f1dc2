/*
 * Holds keystrokes between the threads that produce them and the program that reads them, and
 * delivers a Ctrl-Break at once or when a routine is hooked.
 */
#include "platform/hosted/devices/keyboard_queue.h"

namespace hosted {

namespace {
constexpr size_t kQueueSize = 15;  // the BIOS's 16-word ring holds 15 keystrokes
constexpr uint16_t kEmptyKeystroke = 0x0000;
}  // namespace

void KeyboardQueue::Push(uint16_t keystroke) {
  std::lock_guard<std::mutex> hold(lock_);
  if (keys_.size() < kQueueSize) keys_.push_back(keystroke);
}

bool KeyboardQueue::Waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return !keys_.empty();
}

bool KeyboardQueue::Pop(uint16_t* keystroke) {
  std::lock_guard<std::mutex> hold(lock_);
  if (keys_.empty()) return false;
  *keystroke = keys_.front();
  keys_.pop_front();
  return true;
}

size_t KeyboardQueue::Queued() {
  std::lock_guard<std::mutex> hold(lock_);
  return keys_.size();
}

void KeyboardQueue::CtrlBreak() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    keys_.clear();
    keys_.push_back(kEmptyKeystroke);
  }
  // The queue's lock is already released here, so the routine may use the queue. It runs under
  // break_lock_, which is not recursive, so it must not call CtrlBreak or HookCtrlBreak.
  std::lock_guard<std::mutex> hold(break_lock_);
  if (InterruptRoutine routine = ctrl_break_routine_.load()) {
    routine();
  } else {
    // A flag, not a count: several early breaks run the new routine once.
    break_waiting_ = true;
  }
}

void KeyboardQueue::HookCtrlBreak(InterruptRoutine routine) {
  std::lock_guard<std::mutex> hold(break_lock_);
  ctrl_break_routine_.store(routine);
  if (routine && break_waiting_) {
    break_waiting_ = false;
    routine();
  }
}

}  // namespace hosted
