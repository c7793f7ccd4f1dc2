/*
 * Runs a program as a child process and reports how it ended and what it wrote. Everything the
 * exec needs (argument and environment pointers, limits, signal mask) is built first, then the
 * process forks; the child rewires its descriptors and execs while the parent loops. That loop
 * sends the requested signals, enforces the timeout, drains the pipes until both are closed, and
 * only then polls for the child's exit. The wait status becomes an exit code or a signal number,
 * which can be turned into text for a failure message.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ChildResult RunChild(const ChildOptions& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const bool catch_output = !options.close_output && !options.dead_output;
  const bool catch_error = !options.close_error && !options.dead_error;
  if ((catch_output && pipe(out_pipe) != 0) || (catch_error && pipe(err_pipe) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // A dead pipe: its reading end is closed before the child starts.
  int dead_pipe[2] = {-1, -1};
  if (options.dead_output || options.dead_error) {
    if (pipe(dead_pipe) != 0) throw std::runtime_error("pipe failed");
    close(dead_pipe[0]);
  }
  // Everything the child needs is made before the fork: after it, only calls that are
  // safe in a copy of a process with threads.
  // Behind the cross build's emulator when there is one (its words first, its path whole).
  std::vector<std::string> words;
  // Extraction splits on whitespace, so a blank runner adds no words and argv[0] is then the
  // program itself. execve does not search PATH, so the first word must be a usable path.
  std::istringstream runner(MORV_PROGRAM_RUNNER);
  for (std::string word; runner >> word;) words.push_back(word);
  words.insert(words.end(), options.argv.begin(), options.argv.end());
  std::vector<char*> argv;
  // These pointers refer to the strings inside words, which must not change from here until the
  // exec.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    // The "=" is part of the prefix, so overriding HOME drops "HOME=/root" but keeps "HOMEPAGE=x".
    for (const auto& [name, value] : options.environment) replaced |= text.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // A negative limit means none: the cast turns it into a huge number, but the child tests the
  // sign before applying it.
  const rlimit file_size_limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
  const rlimit address_space_limit{static_cast<rlim_t>(options.address_space_limit),
                                   static_cast<rlim_t>(options.address_space_limit)};
  sigset_t blocked;
  sigemptyset(&blocked);
  // A signal mask survives execve, so the program starts with SIGINT held pending until it
  // unblocks it itself.
  if (options.block_sigint || options.sigint_at_ms >= 0 || options.sigint_every_us > 0) {
    sigaddset(&blocked, SIGINT);
  }

  // SIGINT is blocked across the fork, so that one sent at once cannot end the child
  // before it has set its own mask.
  sigset_t sigint, parent_mask;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigint, &parent_mask);
  const pid_t child = fork();
  // Parent only; the child keeps SIGINT blocked until it installs its own mask just before the
  // exec.
  if (child != 0) pthread_sigmask(SIG_SETMASK, &parent_mask, nullptr);
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (options.new_session) setsid();
    const int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, 0);
    if (out_pipe[1] >= 0) dup2(out_pipe[1], 1);
    if (err_pipe[1] >= 0) dup2(err_pipe[1], 2);
    if (options.dead_output) dup2(dead_pipe[1], 1);
    if (options.dead_error) dup2(dead_pipe[1], 2);
    // Must follow the dup2 calls, which still need the pipe descriptors.
    for (int fd = 3; fd < 1024; ++fd) close(fd);  // the pipes and anything else inherited
    if (options.close_input) close(0);
    if (options.close_output) close(1);
    if (options.close_error) close(2);
    // A relative argv[0] is resolved after this change of directory. _exit skips the exit handlers
    // and stdio buffers copied from the parent; 126 and 127 reach the caller as ordinary exit
    // codes.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) setrlimit(RLIMIT_FSIZE, &file_size_limit);
    if (options.address_space_limit >= 0) setrlimit(RLIMIT_AS, &address_space_limit);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    // An ignored signal stays ignored across execve; the default action lets a write to a dead
    // pipe end the program.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a writing end, read could never report end of file and open_pipes would
  // not reach 0.
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (dead_pipe[1] >= 0) close(dead_pipe[1]);

  ChildResult result;
  // poll skips negative descriptors, so a stream that is not caught needs no special case.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  int open_pipes = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  std::minstd_rand random(static_cast<unsigned>(child));
  const bool storm = options.sigint_every_us > 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(options.timeout_ms);
  // A signal that was not requested counts as already sent.
  bool sigint_sent = options.sigint_at_ms < 0;
  bool signal_sent = options.signal_number <= 0;
  int status = 0;
  for (;;) {
    if (!signal_sent &&
        std::chrono::steady_clock::now() >= start + std::chrono::microseconds(options.signal_at_us)) {
      kill(child, options.signal_number);
      signal_sent = true;
    }
    if (!sigint_sent && std::chrono::steady_clock::now() >= start + std::chrono::milliseconds(options.sigint_at_ms)) {
      kill(child, SIGINT);
      sigint_sent = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      result.timed_out = true;
      // This wait may block because SIGKILL cannot be caught; it also reaps the child.
      waitpid(child, &status, 0);
      break;
    }
    if (open_pipes > 0) {
      // No waiting during a storm or before the microsecond-timed signal, 1 ms while a SIGINT is
      // due, otherwise 50 ms.
      if (poll(fds, 2, storm || !signal_sent ? 0 : sigint_sent ? 50 : 1) > 0) {
        for (int i = 0; i < 2; ++i) {
          if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          char buffer[4096];
          const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
          if (got > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(got));
          } else {
            // End of file or a read error retires the stream; after a hang-up, buffered data is
            // still read first.
            close(fds[i].fd);
            fds[i].fd = -1;
            --open_pipes;
          }
        }
      }
    } else if (waitpid(child, &status, WNOHANG) == child) {
      break;
    } else if (!storm && signal_sent) {
      usleep(sigint_sent ? 5000 : 500);
    }
    if (storm) {
      kill(child, SIGINT);  // until it is reaped, the child's number is its own
      // A random pause from 0 to sigint_every_us inclusive varies where the signals land.
      usleep(static_cast<useconds_t>(random() % static_cast<unsigned>(options.sigint_every_us + 1)));
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string DescribeEnd(const ChildResult& result) {
  std::string text;
  // Tested first, because a child killed at the deadline normally carries a signal number too.
  if (result.timed_out) {
    text = "did not end in time";
  } else if (result.signal != 0) {
    text = std::string("ended by signal ") + strsignal(result.signal);
  } else {
    text = "exit code " + std::to_string(result.exit_code);
  }
  return text + "; standard output: '" + result.standard_output + "'; standard error: '" +
         result.standard_error + "'";
}

ChildResult RunProgram(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& arguments, ChildOptions options) {
  // options is a by-value copy, and any argv or directory the caller set in it is replaced.
  options.argv = {program};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.directory = directory;
  return RunChild(options);
}

}  // namespace testing_support
