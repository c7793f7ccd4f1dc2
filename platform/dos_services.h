// DOS services (INT 21h) other than files: time of day and the end of the program.
#pragma once
#include <stdint.h>

struct DosTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

// Function 2Ch: the time of day.
DosTime DosGetTime();

// Function 40h on handle 1: writes bytes to the standard output (which may be
// redirected). Returns 0 or the DOS error code.
uint8_t DosWriteStandardOutput(const char* text, uint16_t length);

// Function 40h on handle 2: writes bytes to the standard error. Returns 0 or the DOS
// error code.
uint8_t DosWriteStandardError(const char* text, uint16_t length);

// An exit procedure runs once on every way out of the program (normal end, Ctrl-Break,
// run-time error), before the interrupt hooks are given back. One slot; setting it
// again replaces the procedure.
void SetExitProcedure(void (*procedure)());

// Function 4Ch: end the program with an exit code. Runs the exit procedure and gives
// back every interrupt hook first.
[[noreturn]] void DosExit(uint8_t code);
