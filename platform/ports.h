// I/O ports of the PC: the VGA DAC and input status, the FM sound chip.
#pragma once
#include <stdint.h>

// VGA
constexpr uint16_t kPortDacReadIndex = 0x3C7;   // write: DAC read index
constexpr uint16_t kPortDacWriteIndex = 0x3C8;  // write: DAC write index
constexpr uint16_t kPortDacData = 0x3C9;        // three 6-bit components per entry
constexpr uint16_t kPortInputStatus = 0x3DA;    // bit 3: vertical retrace in progress
constexpr uint8_t kInputStatusRetrace = 0x08;

// The FM chip of an AdLib card: register number (write) and status (read) at the base,
// the register's value at base + 1.
constexpr uint16_t kPortAdlibBase = 0x388;

// Reads one byte from an I/O port. A port with no device behind it reads FFh.
uint8_t PortIn(uint16_t port);
// Writes one byte to an I/O port. A port with no device behind it ignores it.
void PortOut(uint16_t port, uint8_t value);
