// The console of a text-mode program: start-up, the screen text output, the break flag.
//
// Screen text output writes characters at the BIOS cursor straight into the text
// screen in the current text attribute, CR LF as line end, scrolling up past the bottom
// row. It bypasses the DOS standard output handle, so redirection does not capture it.
// Every line written is checked by the run-time: a failed write ends the program with
// the run-time error report.
#pragma once
#include <stdint.h>

// The text mode in force at start-up.
struct StartModeInfo {
  uint8_t mode;       // BIOS video mode number
  bool more_than_25;  // the screen showed more than 25 text rows
};

// Console start-up: switch to mode 3 unless the mode is 0-3 or 7, record the start mode,
// take the attribute under the cursor (blink bit cleared) as the normal text attribute
// and make it current, and hook Ctrl-Break with a routine that only sets the break flag.
void ConsoleStartup();

StartModeInfo ConsoleStartMode();
uint8_t ConsoleNormalAttribute();
void ConsoleSetTextAttribute(uint8_t attribute);
uint8_t ConsoleTextAttribute();

// Writes the characters of a text (code page 437) at the cursor.
void ScreenWrite(const char* text, uint16_t length);
// Writes a text, then CR LF; then the run-time checks the output and the break flag.
// A break pending ends the program: the flag is cleared, every waiting keystroke is read
// and dropped, "^C" and CR LF are written, and the program ends with exit code 255.
void ScreenWriteLine(const char* text, uint16_t length);
// The same for a string constant: its characters without the terminating zero.
template <uint16_t N>
void ScreenWriteLine(const char (&text)[N]) {
  ScreenWriteLine(text, N - 1);
}

// ---- what each PC provides under the console ---------------------------------------
// Puts characters on the text screen at the cursor in the current text attribute.
void ScreenOutput(const char* text, uint16_t length);
// The error state of the screen output since the last call (0: none); reading clears it.
uint8_t ScreenOutputResult();
