// Every program of the project with standard output or error a pipe whose reader has
// gone: a write there fails like any other and the program ends with an exit code that
// says so, never by SIGPIPE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

using testing_support::ChildOptions;
using testing_support::ChildResult;

struct Case {
  const char* what;
  std::vector<std::string> argv;  // argv[0] a program of the build
  bool dead_output, dead_error;
  int sigint_at_ms;  // -1: none
  int exit_code;
  const char* output;  // what standard output holds when it is alive, or nullptr
};

TEST(DeadPipe, EveryProgramEndsWithAnExitCodeNotASignal) {
  const std::string bin = MORV_BIN_DIR;
  const Case cases[] = {
      {"adintro --version", {bin + "/adintro", "--version"}, true, false, -1, 1, nullptr},
      {"setconv --help", {bin + "/setconv", "--help"}, true, false, -1, 1, nullptr},
      {"opl-wav --version", {bin + "/opl-wav", "--version"}, true, false, -1, 1, nullptr},
      {"adintro-capture's text screen", {bin + "/adintro-capture", "--frames", "3"}, true, false, -1, 1,
       nullptr},
      // The closing "^C" line cannot be written: the run-time's write fault.
      {"adintro's screen after Ctrl-C", {bin + "/adintro", "--no-sound"}, false, true, 1000, 160,
       "Runtime error 160 at 0001:0136.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildOptions options;
    options.argv = c.argv;
    options.dead_output = c.dead_output;
    options.dead_error = c.dead_error;
    options.sigint_at_ms = c.sigint_at_ms;
    options.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    options.timeout_ms = 20000;
    const ChildResult run = testing_support::RunChild(options);
    EXPECT_EQ(run.signal, 0) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.exit_code, c.exit_code) << testing_support::DescribeEnd(run);
    if (c.output != nullptr) {
      EXPECT_EQ(run.standard_output, c.output);
    }
  }
}

}  // namespace
