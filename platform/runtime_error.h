// The run-time error report: one line on standard output,
// "Runtime error NNN at SSSS:OOOO." and CR LF, then the program ends with the error
// number as its exit code.
#pragma once
#include <stdint.h>

struct ErrorLocation {
  uint16_t segment;
  uint16_t offset;
};

[[noreturn]] void RunError(uint8_t number, ErrorLocation where);
