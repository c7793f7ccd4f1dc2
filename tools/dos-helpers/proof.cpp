// PROOF.COM: brings up the start-up and the compiler's helpers on their own. It writes
// one line of results through the screen text output and ends with exit code 42:
//
//   "proof <q> <r> <s> <z> <c>"
//     q  0x0DE0B6B3A7640000 / 7 in hexadecimal (64-bit division)
//     r  the same remainder (64-bit remainder)
//     s  sqrtl(2) * 10^18, truncated (64-bit x87 precision)
//     z  1 when the zero-initialised array is all zero
//     c  1 when a global's constructor ran before the program
#include <stdint.h>

#include "platform/console.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos_services.h"

namespace {

uint8_t g_zeroed[512];

struct Constructed {
  Constructed() : value(1) {}
  volatile int value;
};
Constructed g_constructed;

volatile uint64_t g_dividend = 0x0DE0B6B3A7640000ull;
volatile uint64_t g_divisor = 7;
volatile long double g_two = 2.0L;

char* PutHex(char* out, uint64_t value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % 16];
    value /= 16;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutDecimal(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

void DosProgramEntry() {
  ConsoleStartup();
  const uint64_t q = g_dividend / g_divisor;
  const uint64_t r = g_dividend % g_divisor;
  const long double root = __builtin_sqrtl(g_two);
  const uint64_t scaled = static_cast<uint64_t>(root * 1e18L);
  bool zero = true;
  for (uint8_t byte : g_zeroed) zero = zero && byte == 0;

  char line[96];
  char* p = line;
  for (const char* c = "proof "; *c != 0; ++c) *p++ = *c;
  p = PutHex(p, q);
  *p++ = ' ';
  p = PutHex(p, r);
  *p++ = ' ';
  p = PutDecimal(p, scaled);
  *p++ = ' ';
  *p++ = zero ? '1' : '0';
  *p++ = ' ';
  *p++ = g_constructed.value == 1 ? '1' : '0';
  ScreenWriteLine(line, static_cast<uint16_t>(p - line));
  DosExit(42);
}
