// Shell commands in tests.
#pragma once
#include <string>

namespace test_support {

// Runs `command` with /bin/sh; gives its exit status (-1 when it did not exit) and, when
// asked, what it wrote on standard output.
int RunShell(const std::string& command, std::string* output = nullptr);

// The command that starts the built program at `path` (for a shell): behind the cross
// build's emulator when there is one (MORV_PROGRAM_RUNNER), so that it runs wherever the
// test itself runs.
std::string ProgramCommand(const std::string& path);

// True when `program` is found on the PATH.
bool OnPath(const char* program);

}  // namespace test_support
