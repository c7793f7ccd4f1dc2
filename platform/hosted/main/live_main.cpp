// Running a program live: emulated time is real time; the program runs on its own thread
// while the main thread serves the front end, if it has one; the terminal shows the text
// screen.
#include "platform/hosted/main/live_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/hosted/command_line.h"
#include "platform/hosted/live/live_host.h"
#include "platform/hosted/live/terminal_keyboard.h"
#include "platform/hosted/live/terminal_screen.h"
#include "platform/hosted/live/thread_name.h"
#include "platform/hosted/pc.h"
#include "platform/hosted/process_start.h"

namespace hosted {

namespace {

// What ends the program when the window's thread cannot go on.
constexpr uint16_t kEndKeystroke = 0x011B;  // Esc

// For the ends that cannot wait for the program: its name for their line.
const char* g_program_name = "";

// The terminal's keys while the window shows; its settings go back at every end.
std::atomic<live::TerminalKeyboard*> g_terminal_keyboard{nullptr};

// Ends the process at once, from any thread, with the terminal left as it was found.
[[noreturn]] void EndAtOnce(int exit_code) {
  if (live::TerminalKeyboard* keyboard = g_terminal_keyboard.load()) keyboard->Restore();
  _exit(exit_code);
}

// The window's display went away: one line says so, and the run ends with exit code 1.
[[noreturn]] void EndWithoutDisplay(const char* what_happened) {
  std::fprintf(stderr, "%s: %s\n", g_program_name, what_happened);
  std::fflush(stderr);
  EndAtOnce(1);
}

// Ctrl-C and the signals by which someone asks the process to end (termination,
// hang-up, quit, the user's, the alarm, the CPU limit, power failure, the real-time
// ones) are taken by one thread of ours (SignalThread), never by a handler in the
// middle of the program: they are blocked in every thread from here. SIGPIPE is ignored
// (PrepareProcess); a profiler's timers are left to it; SIGKILL cannot be taken.
sigset_t BlockSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPWR}) {
    sigaddset(&signals, signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// Takes the blocked signals: SIGINT is Ctrl-Break on the machine; any other ends the
// process with 128 + its number, at once or, when the program is in the middle of its
// file work, as soon as that is done (Pc::RequestEnd). It serves the machine no longer
// than the machine lives: it is stopped and joined before the machine goes.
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
    live::NameThisThread(live::kSignalThreadName);
    for (;;) {
      int signal_number = 0;
      if (sigwait(&signals_, &signal_number) != 0) continue;
      if (stop_.load()) return;
      if (signal_number == SIGINT) {
        pc_.keyboard().CtrlBreak();
      } else {
        // The terminal's settings, where the window changed them, go back at every end.
        pc_.RequestEnd(signal_number, [](int code) { EndAtOnce(code); });
      }
    }
  }
  Pc& pc_;
  const sigset_t signals_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The program on a thread of its own; the window's events on this one until it ends.
// Memory that runs out on either thread ends the run and is reported by the caller;
// when it is the window's thread, a keystroke first ends the program.
int RunProgramThread(const LiveProgram& program, Pc& pc, LiveFrontEnd* front_end) {
  std::atomic<bool> done{false};
  int exit_code = 0;
  std::exception_ptr failure;
  std::thread cpu([&] {
    live::NameThisThread(live::kProgramThreadName);
    try {
      exit_code = RunProgram(pc, program.entry);
    } catch (...) {
      failure = std::current_exception();
    }
    done.store(true);
  });
  try {
    if (front_end) front_end->RunEventLoop(done);
  } catch (...) {
    if (!done.load()) pc.keyboard().Push(kEndKeystroke);
    cpu.join();
    throw;
  }
  cpu.join();
  if (failure) std::rethrow_exception(failure);
  return exit_code;
}

int RunOnThePc(const LiveProgram& program, const LiveOptions& options) {
  const sigset_t signals = BlockSignals();

  live::TerminalScreen terminal;
  live::LiveHost host;
  Pc pc(host, {terminal.Rows()});
  pc.AddObserver(&terminal);
  const SignalThread signal_thread(pc, signals);

  std::unique_ptr<LiveFrontEnd> front_end;
  if (program.open_front_end) {
    front_end = program.open_front_end(program.command_line.program, options, pc, host, &EndWithoutDisplay);
    if (!front_end) return 1;
  }
  // While the window shows, the terminal is the PC's keyboard too.
  std::optional<live::TerminalKeyboard> keyboard;
  if (front_end) keyboard.emplace(pc);
  struct Forget {  // restored first: an end at once in between finds it restored
    ~Forget() {
      if (live::TerminalKeyboard* k = g_terminal_keyboard.exchange(nullptr)) k->Restore();
    }
  } forget;
  if (keyboard) g_terminal_keyboard.store(&*keyboard);
  const int exit_code = RunProgramThread(program, pc, front_end.get());
  if (options.verbose && front_end) front_end->TellDrivers(program.command_line.program);
  return exit_code;
}

}  // namespace

int RunLive(const LiveProgram& program, int argc, char** argv) {
  const char* name = program.command_line.program;
  g_program_name = name;
  if (!PrepareProcess()) {
    std::fprintf(stderr, "%s: /dev/null cannot be opened\n", name);
    return 1;
  }
  // Under a small address-space or thread limit (ulimit -v, ulimit -u) an allocation or
  // a thread can fail anywhere in the start-up: the run ends with one line that says so,
  // the terminal left as it was found.
  try {
    if (const std::optional<int> exit_code = ParseCommandLine(program.command_line, argc, argv)) return *exit_code;
    return RunOnThePc(program, program.options ? *program.options : LiveOptions{});
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: not enough memory to run (the address-space limit, ulimit -v, may be too small)\n",
                 name);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%s: a thread cannot be started (%s; ulimit -v or ulimit -u may be too small)\n", name,
                 e.code().message().c_str());
  }
  return 1;
}

}  // namespace hosted
