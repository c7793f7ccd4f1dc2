// Shell commands in tests.
#pragma once
#include <string>

namespace test_support {

// Runs `command` with /bin/sh; gives its exit status (-1 when it did not exit) and, when
// asked, what it wrote on standard output.
int RunShell(const std::string& command, std::string* output = nullptr);

// True when `program` is found on the PATH.
bool OnPath(const char* program);

}  // namespace test_support
