// The run-time error report.
#include "platform/runtime_error.h"

#include "platform/dos_services.h"

namespace {

// Fills from the right, lowest nibble first, so leading zeros stay: 01AEh gives "01AE". No
// terminator is written.
void PutHex4(char* out, uint16_t value) {
  constexpr char Digits[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    out[i] = Digits[value & 0xF];
    value = static_cast<uint16_t>(value >> 4);
  }
}

}  // namespace

void RunError(uint8_t number, ErrorLocation where) {
  // "Runtime error NNN at SSSS:OOOO." CR LF
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  // Three digits hold the whole uint8_t range: 103 gives '1', '0', '3'.
  line[14] = static_cast<char>('0' + number / 100);
  line[15] = static_cast<char>('0' + number / 10 % 10);
  line[16] = static_cast<char>('0' + number % 10);
  PutHex4(line + 21, where.segment);
  PutHex4(line + 26, where.offset);
  // sizeof counts the terminating zero, which must not be output.
  DosWriteStandardOutput(line, sizeof line - 1);
  DosExit(number);
}
