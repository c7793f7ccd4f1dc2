#include "platform/hosted/live/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/hosted/live/terminal_keys.h"
#include "platform/hosted/live/thread_name.h"

namespace hosted::live {

namespace {

// How long the rest of an escape sequence may take to come before a lone ESC is taken
// for the Esc key.
constexpr int kSequenceWaitMs = 50;

// tcsetattr from a process that is no longer in the terminal's foreground would stop
// it (SIGTTOU); with the signal blocked in this thread, the settings are put back all
// the same.
int SetAttributes(int fd, int when, const termios& settings) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  int result;
  do {
    result = tcsetattr(fd, when, &settings);
  } while (result != 0 && errno == EINTR);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(Pc& pc) : pc_(pc) {
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return;
  if (tcgetpgrp(fd_) != getpgrp() || tcgetattr(fd_, &saved_) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Characters as they are typed, not echoed. Ctrl-C still interrupts (it is
  // Ctrl-Break); the other keys that the terminal would take for itself (Ctrl-Z, Ctrl-\,
  // Ctrl-S, Ctrl-Q, Ctrl-V, Ctrl-O) are keystrokes, as they were on the PC.
  termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  keys.c_cc[VSUSP] = _POSIX_VDISABLE;
  keys.c_cc[VQUIT] = _POSIX_VDISABLE;
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (SetAttributes(fd_, TCSANOW, keys) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  changed_.store(true);
  thread_ = std::thread([this] { Run(); });
}

TerminalKeyboard::~TerminalKeyboard() {
  if (thread_.joinable()) {
    const char stop = 0;
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  Restore();
  for (int fd : {wake_[0], wake_[1], fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TerminalKeyboard::Restore() {
  // TCSAFLUSH: once the closing lines are out, what was typed and not read is dropped.
  if (changed_.exchange(false)) SetAttributes(fd_, TCSAFLUSH, saved_);
}

void TerminalKeyboard::Run() {
  NameThisThread(kTerminalKeysThreadName);
  std::vector<uint8_t> pending;
  std::vector<KeyAction> actions;
  for (;;) {
    pollfd watch[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // With the start of an escape sequence waiting, its rest is given a moment.
    const int ready = poll(watch, 2, pending.empty() ? -1 : kSequenceWaitMs);
    if (ready < 0 && errno != EINTR) return;
    if (watch[1].revents != 0) return;
    bool complete = ready == 0;
    if (watch[0].revents & POLLIN) {
      uint8_t buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) pending.insert(pending.end(), buffer, buffer + n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // the terminal is gone
    } else if (watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
    if (pending.empty()) continue;
    actions.clear();
    const size_t used = DecodeTerminalKeys(pending.data(), pending.size(), complete, &actions);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    for (const KeyAction& action : actions) {
      if (action.kind == KeyAction::kKeystroke) {
        pc_.keyboard().Push(action.keystroke);
      } else if (action.kind == KeyAction::kCtrlBreak) {
        pc_.keyboard().CtrlBreak();
      }
    }
  }
}

}  // namespace hosted::live
