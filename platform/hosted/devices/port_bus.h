// The hosted PC's I/O space: the devices on their ports.
#pragma once
#include <stdint.h>

#include <array>

namespace hosted {

// A device as the port bus sees it: a read or a write of one of the ports it is mapped on.
class PortDevice {
 public:
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;

 protected:
  ~PortDevice() = default;
};

// Which device answers each port. A port with no device behind it reads FFh and ignores
// writes.
class PortBus {
 public:
  // Ports first .. first + count - 1 go to `device` (nullptr: to no device).
  void Map(uint16_t first, uint16_t count, PortDevice* device);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

 private:
  // The PC's devices decode the ports 000h-3FFh of the ISA bus.
  static constexpr uint16_t kPorts = 0x400;
  std::array<PortDevice*, kPorts> devices_{};
};

}  // namespace hosted
