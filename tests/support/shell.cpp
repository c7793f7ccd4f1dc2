/*
 * Runs command lines through popen, gathers what they print, and turns the way they ended into a
 * number.
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace test_support {

int RunShell(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) text += buffer;
  // pclose waits for the shell to end, so the pipe is read dry first.
  const int status = pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ProgramCommand(const std::string& path) {
  const std::string runner = MORV_PROGRAM_RUNNER;
  return runner.empty() ? path : runner + " " + path;
}

bool OnPath(const char* program) { return RunShell(std::string("command -v ") + program + " >/dev/null") == 0; }

}  // namespace test_support
