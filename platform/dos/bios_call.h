// What the DOS services are built on: software interrupts with a register block, far
// memory through FS, and the hooks' entries.
#pragma once
#include <stdint.h>

struct IntRegs {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  uint32_t esi = 0;
  uint32_t edi = 0;
  uint32_t ebp = 0;
  uint16_t es = 0;     // in and out; IntRegsFor sets it to the program's segment
  uint16_t flags = 0;  // out

  uint8_t al() const { return static_cast<uint8_t>(eax); }
  uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
  uint16_t ax() const { return static_cast<uint16_t>(eax); }
  uint16_t bx() const { return static_cast<uint16_t>(ebx); }
  uint16_t cx() const { return static_cast<uint16_t>(ecx); }
  uint16_t dx() const { return static_cast<uint16_t>(edx); }
  bool carry() const { return (flags & 0x0001) != 0; }
  bool zero() const { return (flags & 0x0040) != 0; }
};

extern "C" {
void dos_int10(IntRegs* r);
void dos_int16(IntRegs* r);
void dos_int21(IntRegs* r);
}

namespace dos {

// The program's one segment (CS = DS = ES = SS in the tiny model).
inline uint16_t ProgramSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// A register block with AX set and ES on the program's segment.
inline IntRegs IntRegsFor(uint16_t ax) {
  IntRegs r;
  r.eax = ax;
  r.es = ProgramSegment();
  return r;
}

// The near address of an object in the program's segment.
inline uint16_t NearOffset(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p));
}

inline void FarWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%k1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

// `count` bytes of one value from the offset on: rep stosb with 16-bit addressing (DI,
// CX), ES on the segment meanwhile (the compiler's own string moves take ES as DS).
inline void FarFill8(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value) {
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosb\n\tpopw %%es"
               : "+D"(offset), "+c"(count)
               : "a"(value), "r"(segment)
               : "memory");
}

inline uint8_t FarRead8(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %b0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline void FarWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%k1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

inline uint16_t FarRead16(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %w0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

// Moves `count` words inside one far segment, lowest address first (for moving down).
inline void FarMoveWordsDown(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
  uint32_t si = from, di = to, cx = count;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\t"
      "movw %w3, %%ds\n\tmovw %w3, %%es\n\t"
      "cld\n\trep movsw\n\t"
      "popw %%es\n\tpopw %%ds"
      : "+S"(si), "+D"(di), "+c"(cx)
      : "r"(segment)
      : "memory");
}

// Fills `count` words of a far segment with a value.
inline void FarFillWords(uint16_t segment, uint16_t to, uint16_t value, uint16_t count) {
  uint32_t di = to, cx = count;
  asm volatile(
      "pushw %%es\n\tmovw %w3, %%es\n\t"
      "cld\n\trep stosw\n\t"
      "popw %%es"
      : "+D"(di), "+c"(cx)
      : "a"(value), "r"(segment)
      : "memory");
}

// The BIOS data area at 0040h.
constexpr uint16_t kBiosDataSegment = 0x0040;

// The environment block's segment, from the program segment prefix.
inline uint16_t EnvironmentSegment() { return FarRead16(ProgramSegment(), 0x2C); }

}  // namespace dos

// The interrupt entries (platform/dos/interrupt_stubs.S) and their routines.
using DosHookRoutine = void (*)();
extern "C" {
void dos_hook_1b_entry();
void dos_hook_1c_entry();
void dos_hook_23_entry();
void dos_critical_entry();
extern DosHookRoutine dos_hook_1b_routine;
extern DosHookRoutine dos_hook_1c_routine;
extern DosHookRoutine dos_hook_23_routine;
extern volatile uint16_t dos_critical_code;
}
