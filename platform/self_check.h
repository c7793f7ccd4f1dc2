// The integrity self-check of the program's own file.
#pragma once
#include <stdint.h>

// What the check found.
enum ProgramFileCheck : uint8_t {
  ProgramFileUnchanged = 0,    // the file is as it was built
  ProgramFileAltered = 1,      // the file was read whole, and it is not
  ProgramFileUncheckable = 2,  // the file could not be found, opened or read: nothing is known
};

// Checks the program's own file. For ProgramFileUncheckable, *why is set to a short text
// (ended by 0, held by the platform) that says what failed: "/proc/self/exe: Too many
// open files".
ProgramFileCheck CheckProgramFile(const char** why);
