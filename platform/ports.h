// I/O ports of the PC: the VGA DAC and input status, the FM sound chip.
#pragma once
#include <stdint.h>

// VGA
constexpr uint16_t PortDacReadIndex = 0x3C7;   // write: DAC read index
constexpr uint16_t PortDacWriteIndex = 0x3C8;  // write: DAC write index
constexpr uint16_t PortDacData = 0x3C9;        // three 6-bit components per entry
constexpr uint16_t PortInputStatus = 0x3DA;    // bit 3: vertical retrace in progress
constexpr uint8_t InputStatusRetrace = 0x08;

// The FM chip of an AdLib card: register number (write) and status (read) at the base,
// the register's value at base + 1.
constexpr uint16_t PortAdlibBase = 0x388;

// Reads one byte from an I/O port. A port with no device behind it reads FFh.
uint8_t PortIn(uint16_t port);
// Writes one byte to an I/O port. A port with no device behind it ignores it.
void PortOut(uint16_t port, uint8_t value);
