// Running a program live: emulated time is real time; the program runs on its own thread
// while the main thread serves the front end, if it has one; the terminal shows the text
// screen.
#include "platform/hosted/main/live_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "platform/hosted/command_line.h"
#include "platform/hosted/live/live_host.h"
#include "platform/hosted/live/terminal_screen.h"
#include "platform/hosted/live/thread_name.h"
#include "platform/hosted/pc.h"
#include "platform/hosted/process_start.h"

namespace hosted {

namespace {

// Ctrl-C, termination and hang-up are taken by one thread of ours (SignalThread), never
// by a handler in the middle of the program: they are blocked in every thread from here.
sigset_t BlockSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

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
    live::NameThisThread(live::kSignalThreadName);
    for (;;) {
      int signal_number = 0;
      if (sigwait(&signals_, &signal_number) != 0) continue;
      if (stop_.load()) return;
      if (signal_number == SIGINT) {
        pc_.keyboard().CtrlBreak();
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

// The program on a thread of its own; the window's events on this one until it ends.
int RunProgramThread(const LiveProgram& program, Pc& pc, LiveFrontEnd* front_end) {
  std::atomic<bool> done{false};
  int exit_code = 0;
  std::thread cpu([&] {
    live::NameThisThread(live::kProgramThreadName);
    exit_code = RunProgram(pc, program.entry);
    done.store(true);
  });
  if (front_end) front_end->RunEventLoop(done);
  cpu.join();
  return exit_code;
}

}  // namespace

int RunLive(const LiveProgram& program, int argc, char** argv) {
  if (!PrepareProcess()) {
    std::fprintf(stderr, "%s: /dev/null cannot be opened\n", program.command_line.program);
    return 1;
  }
  if (const std::optional<int> exit_code = ParseCommandLine(program.command_line, argc, argv)) return *exit_code;
  const LiveOptions options = program.options ? *program.options : LiveOptions{};
  const sigset_t signals = BlockSignals();

  live::TerminalScreen terminal;
  live::LiveHost host;
  Pc pc(host, {terminal.Rows()});
  pc.AddObserver(&terminal);
  const SignalThread signal_thread(pc, signals);

  std::unique_ptr<LiveFrontEnd> front_end;
  if (program.open_front_end) {
    front_end = program.open_front_end(program.command_line.program, options, pc, host);
    if (!front_end) return 1;
  }
  const int exit_code = RunProgramThread(program, pc, front_end.get());
  if (options.verbose && front_end) front_end->TellDrivers(program.command_line.program);
  return exit_code;
}

}  // namespace hosted
