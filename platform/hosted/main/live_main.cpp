// The live clock: emulated time is real time; the program runs on its own thread while
// the main thread serves the window; the terminal shows the text screen.
#include "platform/hosted/main/live_main.h"

#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/hosted/command_line.h"
#include "platform/hosted/live/front_end.h"
#include "platform/hosted/pc.h"
#include "platform/hosted/process_start.h"

namespace hosted {

void ReportScreenOutputError(uint8_t error);

namespace {

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepUntilNanoseconds(int64_t when) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(when / 1000000000);
  at.tv_nsec = static_cast<long>(when % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// Emulated time follows the monotonic clock from the moment the machine starts.
class LiveClock : public Clock {
 public:
  LiveClock() : start_ns_(MonotonicNanoseconds()) {}
  // Whole seconds and the rest are converted apart: the products would overflow 64 bits
  // after a few minutes.
  int64_t Now() override {
    const int64_t ns = MonotonicNanoseconds() - start_ns_;
    return ns / 1000000000 * kDotClockHz + ns % 1000000000 * kDotClockHz / 1000000000;
  }
  void WaitUntil(int64_t dot) override {
    // Rounded up, so that the clock reads at least `dot` on waking.
    SleepUntilNanoseconds(start_ns_ + dot / kDotClockHz * 1000000000 +
                          (dot % kDotClockHz * 1000000000 + kDotClockHz - 1) / kDotClockHz);
  }
  int64_t NanosecondsAtSample(uint64_t sample) const {
    constexpr uint64_t kSamplesPerPeriod = kChipClockHz;  // 3,579,545 samples take 72 s exactly
    return start_ns_ + static_cast<int64_t>(sample / kSamplesPerPeriod * kChipClocksPerSample * 1000000000ull +
                                            sample % kSamplesPerPeriod * kChipClocksPerSample * 1000000000ull /
                                                kChipClockHz);
  }

 private:
  int64_t start_ns_;
};

// The text screen on the terminal that the program was started from: the controlling
// terminal, or standard error when there is none. Code page 437 becomes UTF-8.
class TerminalScreen : public Observer {
 public:
  TerminalScreen() {
    fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      fd_ = 2;
    } else {
      owns_fd_ = true;
    }
    is_terminal_ = isatty(fd_) != 0;
    BuildCodePage();
  }
  ~TerminalScreen() override {
    if (owns_fd_) ::close(fd_);
  }

  uint8_t Rows() const {
    winsize size{};
    if (is_terminal_ && ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 25) {
      return static_cast<uint8_t>(size.ws_row > 50 ? 50 : size.ws_row);
    }
    return 25;
  }

  void OnText(const char* text, size_t length) override {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t ch = static_cast<uint8_t>(text[i]);
      // The terminal turns a line feed into CR LF itself.
      if (ch == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
      out += glyphs_[ch];
    }
    Write(out);
  }

  // A text mode set clears the screen and puts the cursor at the top left.
  void OnTextClear() override {
    if (is_terminal_) Write("\x1b[H\x1b[2J");
  }

 private:
  void Write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ReportScreenOutputError(160);  // device write fault
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  // What each byte shows: printable ASCII as it is, CR and LF as line ends, the upper
  // half of code page 437 through iconv.
  void BuildCodePage() {
    for (int b = 0; b < 256; ++b) {
      if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n') glyphs_[b].assign(1, static_cast<char>(b));
    }
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (int b = 0x80; b < 256; ++b) {
      char in[1] = {static_cast<char>(b)};
      char out[8] = {};
      char* in_p = in;
      char* out_p = out;
      size_t in_left = 1, out_left = sizeof out;
      if (iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1)) {
        glyphs_[b] = std::string(out, static_cast<size_t>(out_p - out));
      }
    }
    iconv_close(cd);
  }

  int fd_ = 2;
  bool owns_fd_ = false;
  bool is_terminal_ = false;
  std::string glyphs_[256];
};

// Without a sound device the timer tick is driven by a thread that sleeps until each
// tick is due and runs the PC's sound timeline (there is no chip) up to it.
class TickThread {
 public:
  TickThread(Pc& pc, const LiveClock& clock) : pc_(pc), clock_(clock), thread_([this] { Run(); }) {}
  ~TickThread() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_.load()) {
      const uint64_t due = pc_.NextTickSample();
      SleepUntilNanoseconds(std::min(clock_.NanosecondsAtSample(due), MonotonicNanoseconds() + 50000000));
      pc_.RunSoundTo(std::min<uint64_t>(due + 1, Pc::SampleAt(pc_.clock().Now()) + 1));
    }
  }
  Pc& pc_;
  const LiveClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Takes the blocked signals: SIGINT is Ctrl-Break on the machine, SIGTERM and SIGHUP end
// the process at once. It serves the machine no longer than the machine lives: it is
// stopped and joined before the machine goes.
class SignalThread {
 public:
  SignalThread(Pc& pc, const sigset_t& signals)
      : pc_(pc), signals_(signals), thread_([this] { Run(); }) {}
  ~SignalThread() {
    stop_.store(true);
    pthread_kill(thread_.native_handle(), SIGINT);  // wakes its sigwait
    thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      int signal_number = 0;
      if (sigwait(&signals_, &signal_number) != 0) continue;
      if (stop_.load()) return;
      if (signal_number == SIGINT) {
        pc_.CtrlBreak();
      } else {
        // Nothing of the terminal's settings was changed, so it is left as found.
        _exit(128 + signal_number);
      }
    }
  }
  Pc& pc_;
  const sigset_t signals_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int RunLive(const LiveProgram& program, int argc, char** argv) {
  if (!PrepareProcess()) {
    std::fprintf(stderr, "%s: /dev/null cannot be opened\n", program.command_line.program);
    return 1;
  }
  if (const std::optional<int> exit_code = ParseCommandLine(program.command_line, argc, argv)) return *exit_code;

  // Ctrl-C, termination and hang-up are taken by one thread of ours, never by a handler
  // in the middle of the program.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TerminalScreen terminal;
  PcOptions options;
  options.live = true;
  options.text_rows = terminal.Rows();
  auto clock_owner = std::make_unique<LiveClock>();
  LiveClock& clock = *clock_owner;
  Pc pc(std::move(clock_owner), options);
  pc.AddObserver(&terminal);
  InstallPc(&pc);
  SignalThread signal_thread(pc, signals);

  std::unique_ptr<live::Window> window;
  std::unique_ptr<live::SoundOutput> sound;
  std::unique_ptr<TickThread> ticks;
  if (program.uses_graphics) {
    std::string why_not;
    window = live::OpenWindow(pc, &why_not);
    if (!window) {
      std::fprintf(stderr, "%s: cannot open a window (%s)\n", program.command_line.program, why_not.c_str());
      return 1;
    }
    sound = live::OpenSoundOutput(pc);
    if (!sound) ticks = std::make_unique<TickThread>(pc, clock);
  }

  std::atomic<bool> done{false};
  int exit_code = 0;
  std::thread cpu([&] {
    try {
      program.entry();
      pc.RunExitProcedure();
    } catch (const ProgramExit& exit) {
      exit_code = exit.code;
    }
    done.store(true);
  });
  if (window) {
    window->RunEventLoop(done);
  }
  cpu.join();
  ticks.reset();
  sound.reset();
  window.reset();
  InstallPc(nullptr);
  return exit_code;
}

}  // namespace hosted
