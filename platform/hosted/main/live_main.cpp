// Running a program live: emulated time is real time; the program runs on its own thread
// while the main thread serves the window; the terminal shows the text screen.
#include "platform/hosted/main/live_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/hosted/command_line.h"
#include "platform/hosted/live/front_end.h"
#include "platform/hosted/live/live_host.h"
#include "platform/hosted/live/terminal_screen.h"
#include "platform/hosted/live/thread_name.h"
#include "platform/hosted/live/tick_thread.h"
#include "platform/hosted/pc.h"
#include "platform/hosted/process_start.h"

namespace hosted {

namespace {

// What a person sees and hears of the machine, beside the terminal: for a graphics
// program the window, and the sound device or, without one, a thread for the timer tick.
// They close in the reverse order: the tick thread, the sound, the window.
struct FrontEnd {
  std::unique_ptr<live::Window> window;
  std::unique_ptr<live::SoundOutput> sound;
  std::unique_ptr<live::TickThread> ticks;
  std::string sound_report = "none (--no-sound)";  // for --verbose
};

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
        // Nothing of the terminal's settings was changed, so it is left as found.
        pc_.RequestEnd(signal_number, _exit);
      }
    }
  }
  Pc& pc_;
  const sigset_t signals_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The window and the sound for a graphics program; false (having said why) when no
// window can be opened.
bool OpenFrontEnd(const LiveProgram& program, const LiveOptions& options, Pc& pc, const live::LiveHost& host,
                  FrontEnd* front_end) {
  if (!program.uses_graphics) return true;
  live::QuietLibraries();
  std::string why_not;
  front_end->window = live::OpenWindow(pc, options.window, &why_not);
  if (!front_end->window) {
    std::fprintf(stderr, "%s: cannot open a window (%s)\n", program.command_line.program, why_not.c_str());
    return false;
  }
  if (options.sound) front_end->sound = live::OpenSoundOutput(pc, &front_end->sound_report);
  if (!front_end->sound) front_end->ticks = std::make_unique<live::TickThread>(pc, host);
  return true;
}

// --verbose: what the window and the sound used, and the libraries' own messages.
void TellDrivers(const LiveProgram& program, const FrontEnd& front_end) {
  if (!front_end.window) return;
  const char* name = program.command_line.program;
  std::fprintf(stderr, "%s: %s\n%s: sound: %s\n", name, front_end.window->Describe().c_str(), name,
               front_end.sound_report.c_str());
  for (const std::string& message : live::LibraryMessages()) std::fprintf(stderr, "%s: %s\n", name, message.c_str());
}

// The program on a thread of its own; the window's events on this one until it ends.
int RunProgramThread(const LiveProgram& program, Pc& pc, const FrontEnd& front_end) {
  std::atomic<bool> done{false};
  int exit_code = 0;
  std::thread cpu([&] {
    live::NameThisThread(live::kProgramThreadName);
    exit_code = RunProgram(pc, program.entry);
    done.store(true);
  });
  if (front_end.window) front_end.window->RunEventLoop(done);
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

  FrontEnd front_end;
  if (!OpenFrontEnd(program, options, pc, host, &front_end)) return 1;
  const int exit_code = RunProgramThread(program, pc, front_end);
  if (options.verbose) TellDrivers(program, front_end);
  return exit_code;
}

}  // namespace hosted
