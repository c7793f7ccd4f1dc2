/*
 * Routes each port access to the device mapped there through a table with one entry per port.
 */
#include "platform/hosted/devices/port_bus.h"

namespace hosted {

void PortBus::Map(uint16_t first, uint16_t count, PortDevice* device) {
  // Ports from 400h up are skipped, and a later mapping replaces an earlier one.
  for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port < kPorts; ++port) {
    devices_[port] = device;
  }
}

uint8_t PortBus::In(uint16_t port) {
  PortDevice* device = port < kPorts ? devices_[port] : nullptr;
  return device ? device->In(port) : 0xFF;
}

void PortBus::Out(uint16_t port, uint8_t value) {
  PortDevice* device = port < kPorts ? devices_[port] : nullptr;
  if (device) device->Out(port, value);
}

}  // namespace hosted
