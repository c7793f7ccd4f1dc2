// What the compiler expects of a freestanding program: the memory functions and the
// helpers it calls for 64-bit division, bit counts and C++ object lifetime.
//
// The memory functions are string instructions in inline asm, so that the compiler
// cannot turn a loop back into a call of the function itself. DS = ES here.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  uint32_t di = reinterpret_cast<uint32_t>(to);
  uint32_t si = reinterpret_cast<uint32_t>(from);
  uint32_t cx = count;
  asm volatile("cld\n\trep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  uint32_t di = reinterpret_cast<uint32_t>(to);
  uint32_t si = reinterpret_cast<uint32_t>(from);
  uint32_t cx = count;
  if (di <= si || di >= si + cx) {
    asm volatile("cld\n\trep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
  } else if (cx != 0) {
    // overlapping with the target above the source: copy from the top down
    di += cx - 1;
    si += cx - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
  }
  return to;
}

void* memset(void* to, int value, size_t count) {
  uint32_t di = reinterpret_cast<uint32_t>(to);
  uint32_t cx = count;
  asm volatile("cld\n\trep stosb" : "+D"(di), "+c"(cx) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint32_t di = reinterpret_cast<uint32_t>(y);
  uint32_t si = reinterpret_cast<uint32_t>(x);
  uint32_t cx = count;
  if (cx == 0) return 0;
  asm volatile("cld\n\trepe cmpsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory", "cc");
  // SI and DI stand one past the last bytes compared
  const uint8_t left = *reinterpret_cast<const uint8_t*>(si - 1);
  const uint8_t right = *reinterpret_cast<const uint8_t*>(di - 1);
  return static_cast<int>(left) - static_cast<int>(right);
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// ---- 64-bit division: shift and subtract, one quotient bit a step ----------------------
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  uint64_t quotient = 0;
  uint64_t rest = 0;
  if (divisor == 0) {
    // the hardware would trap; a quotient of all ones is what the x86 never gives, but
    // there is no trap to raise here
    if (remainder != nullptr) *remainder = dividend;
    return ~uint64_t{0};
  }
  for (int bit = 63; bit >= 0; --bit) {
    rest = rest << 1 | ((dividend >> bit) & 1u);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return __udivmoddi4(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t rest = 0;
  __udivmoddi4(a, b, &rest);
  return rest;
}

int64_t __divmoddi4(int64_t a, int64_t b, int64_t* remainder) {
  const bool negative_a = a < 0;
  const bool negative_b = b < 0;
  const uint64_t ua = negative_a ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  const uint64_t ub = negative_b ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  uint64_t rest = 0;
  const uint64_t q = __udivmoddi4(ua, ub, &rest);
  // the quotient truncates toward zero; the remainder takes the dividend's sign
  if (remainder != nullptr) {
    *remainder = negative_a ? -static_cast<int64_t>(rest) : static_cast<int64_t>(rest);
  }
  return negative_a != negative_b ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t __divdi3(int64_t a, int64_t b) { return __divmoddi4(a, b, nullptr); }

int64_t __moddi3(int64_t a, int64_t b) {
  int64_t rest = 0;
  __divmoddi4(a, b, &rest);
  return rest;
}

// ---- bit counts -----------------------------------------------------------------------
int __popcountsi2(uint32_t value) {
  int n = 0;
  for (; value != 0; value &= value - 1) ++n;
  return n;
}

int __popcountdi2(uint64_t value) {
  return __popcountsi2(static_cast<uint32_t>(value)) +
         __popcountsi2(static_cast<uint32_t>(value >> 32));
}

// ---- object lifetime ------------------------------------------------------------------
// A DOS program ends through INT 21h 4Ch and never runs the destructors of globals.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() {
  for (;;) {
  }
}

}  // extern "C"

// Nothing is ever allocated; a virtual destructor still names the deallocation.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
