// Keyboard BIOS services (INT 16h).
#pragma once
#include <stdint.h>

// Service 01h: true when a keystroke is queued. The keystroke stays in the queue.
bool KeyWaiting();
// Service 00h: takes the next keystroke from the queue (waits for one when there is
// none). High byte: scan code; low byte: character (0 for keys without one).
uint16_t KeyRead();
