// The printer device LPT1, opened for output in raw mode and never written.
#include "platform/printer.h"

#include "platform/dos/bios_call.h"

namespace {
constexpr char kPrinterName[] = "LPT1";
constexpr uint16_t kDeviceInfoIsDevice = 0x0080;
constexpr uint16_t kDeviceInfoRaw = 0x0020;
}  // namespace

void PrinterOpenRaw() {
  IntRegs open = dos::IntRegsFor(0x3D01);  // open for writing
  open.edx = dos::NearOffset(kPrinterName);
  dos_int21(&open);
  if (open.carry()) return;
  const uint16_t handle = open.ax();

  IntRegs get = dos::IntRegsFor(0x4400);  // device information
  get.ebx = handle;
  dos_int21(&get);
  if (get.carry() || (get.dx() & kDeviceInfoIsDevice) == 0) return;

  IntRegs set = dos::IntRegsFor(0x4401);  // DH must be 0
  set.ebx = handle;
  set.edx = static_cast<uint8_t>(get.dx() | kDeviceInfoRaw);
  dos_int21(&set);
}
