// The intro's spine: start-up, the frame loop, the closing lines.
#pragma once
#include <stdint.h>

// The program: runs the intro and ends the program (never returns).
void IntroMain();

// The frame loop; returns when a keystroke is waiting.
void RunFrames();
// Sets the text mode recorded at start-up again.
void RestoreStartMode();
// Video service 00h.
void SetVideoMode(uint8_t mode);

// The closing lines, written after the start mode is back.
extern const char ClosingLine1[];
extern const char ClosingLine2[];
