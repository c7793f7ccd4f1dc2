// Runs a built program as a child process the way an operator, a cron job or an
// attacker might start it: without some standard handles, without a terminal, under a
// file-size limit, under a storm of Ctrl-C. Every run ends within its time limit.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string directory;          // where it runs; empty: here
  std::vector<std::pair<std::string, std::string>> environment;  // set for the child
  // In a new session, so without a controlling terminal.
  bool new_session = true;
  // Handles the child starts without. Otherwise standard input is /dev/null and
  // standard output and error are caught.
  bool close_input = false;
  bool close_output = false;
  bool close_error = false;
  // Standard output or error a pipe whose reader has gone, so that every write to it
  // fails (EPIPE, or SIGPIPE for a process that does not ignore it).
  bool dead_output = false;
  bool dead_error = false;
  // RLIMIT_FSIZE, as `ulimit -f` sets it; negative: none.
  long file_size_limit = -1;
  // RLIMIT_AS in bytes, as `ulimit -v` sets it (in kilobytes); negative: none.
  long address_space_limit = -1;
  // SIGINT blocked when the program starts, so that one sent before the program takes
  // it waits for it instead of ending the process by default.
  bool block_sigint = false;
  // One SIGINT this many milliseconds after the start; negative: none.
  int sigint_at_ms = -1;
  // When positive: SIGINT again and again, with a random pause of up to this many
  // microseconds between two, from the start until the child has ended.
  int sigint_every_us = 0;
  // When positive: this signal once, `signal_at_us` microseconds after the start.
  int signal_number = 0;
  int signal_at_us = 0;
  int timeout_ms = 60000;  // then it is killed
};

struct ChildResult {
  int exit_code = -1;  // -1: it did not end by exit
  int signal = 0;      // the signal that ended it, if one did
  bool timed_out = false;
  std::string standard_output;
  std::string standard_error;
};

ChildResult RunChild(const ChildOptions& options);

// A run of the built program `program` with `arguments` in `directory`, by default in a
// new session (no controlling terminal), so that its screen text comes on standard
// error; `options` says how else it is started (its argv and directory are set here).
ChildResult RunProgram(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& arguments = {}, ChildOptions options = {});

// A readable account of how a run ended, for failure messages.
std::string DescribeEnd(const ChildResult& result);

}  // namespace testing_support
