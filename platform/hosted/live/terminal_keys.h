// Key presses typed in the terminal, as the keystrokes a PC keyboard gives for them.
//
// On the PC there was one keyboard; here the terminal that started the program is a
// second one while the window shows. A terminal sends characters, not keys: each is
// taken back to the key and the Shift or Ctrl that give it on a US keyboard, and the
// escape sequences of the cursor, editing and function keys (xterm's and VT220's, with
// their Shift, Alt and Ctrl) to those keys, so that the keystrokes are the ones the
// window gives for the same keys. Characters outside ASCII have no place on that
// keyboard and give nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/hosted/front/key_map.h"

namespace hosted::live {

// Decodes `length` bytes into the actions of their keys (keystrokes, and Ctrl+C as
// Ctrl-Break). Returns how many bytes were used: an escape sequence cut off at the end
// is left for the next call, unless `complete` (nothing more came in a moment), when a
// lone ESC is the Esc key and an unfinished sequence is dropped.
size_t DecodeTerminalKeys(const uint8_t* bytes, size_t length, bool complete, std::vector<KeyAction>* actions);

}  // namespace hosted::live
