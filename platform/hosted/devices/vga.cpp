#include "platform/hosted/devices/vga.h"

#include "platform/ports.h"

namespace hosted {

namespace {

bool InRetrace(int64_t dot) {
  const int64_t phase = dot % kDotsPerRefresh;
  return phase >= kRetraceStartDot && phase < kRetraceEndDot;
}

// The next moment after `dot` at which the retrace state changes.
int64_t NextRetraceChange(int64_t dot) {
  const int64_t phase = dot % kDotsPerRefresh;
  if (phase < kRetraceStartDot) return dot + (kRetraceStartDot - phase);
  if (phase < kRetraceEndDot) return dot + (kRetraceEndDot - phase);
  return dot + (kDotsPerRefresh - phase) + kRetraceStartDot;
}

}  // namespace

// The start-up screen: text mode 3 with the standard palette; its content is whatever
// was there.
Vga::Vga(Clock& clock, Observers& observers) : clock_(clock), observers_(observers) {
  picture_.palette = StandardPalette();
}

void Vga::MapPorts(PortBus& bus) {
  dac_.MapPorts(bus);
  bus.Map(PortInputStatus, 1, this);
}

uint8_t Vga::In(uint16_t port) { return port == PortInputStatus ? ReadInputStatus() : 0xFF; }

void Vga::Out(uint16_t /*port*/, uint8_t /*value*/) {}

void Vga::SetMode(uint8_t mode) {
  picture_.mode = mode;
  dac_.LoadStandardPalette();
  picture_.pixels.fill(0);
  for (Observer* o : observers_) o->OnModeSet(mode);
}

// A read that would give the same state as the last one waits until the state changes,
// so polling costs no CPU time and a two-loop wait still ends just after a retrace.
uint8_t Vga::ReadInputStatus() {
  const int64_t now = clock_.Now();
  bool retrace = InRetrace(now);
  if (retrace == last_status_retrace_) {
    clock_.WaitUntil(NextRetraceChange(now));
    retrace = !retrace;
  }
  if (retrace && !last_status_retrace_) {
    for (Observer* o : observers_) o->OnRetrace(picture_);
  }
  last_status_retrace_ = retrace;
  return retrace ? InputStatusRetrace : 0;
}

}  // namespace hosted
