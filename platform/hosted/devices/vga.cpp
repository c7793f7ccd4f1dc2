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
  // The refresh under way shows the last picture; its retrace would come next.
  const int64_t now = clock_.Now();
  ShowFrameIfDrawn((now - kRetraceStartDot + kDotsPerRefresh - 1) / kDotsPerRefresh);
  picture_.mode = mode;
  dac_.LoadStandardPalette();
  picture_.pixels.fill(0);
  drawn_ = false;
  dac_entries_at_frame_ = dac_.entries_written();
  for (Observer* o : observers_) o->OnModeSet(mode);
}

void Vga::Scan() {
  const int64_t now = clock_.Now();
  if (now < next_retrace_dot_) return;
  const int64_t refresh = (now - kRetraceStartDot) / kDotsPerRefresh;  // the newest retrace passed
  next_retrace_dot_ = (refresh + 1) * kDotsPerRefresh + kRetraceStartDot;
  for (Observer* o : observers_) o->OnRetrace(picture_);
  ShowFrameIfDrawn(refresh);
}

void Vga::ShowFrameIfDrawn(int64_t refresh) {
  const bool drawn = drawn_ || dac_.entries_written() != dac_entries_at_frame_;
  if (!graphics() || !drawn) return;
  drawn_ = false;
  dac_entries_at_frame_ = dac_.entries_written();
  ++frames_;
  for (Observer* o : observers_) o->OnFrame(frames_, refresh, picture_);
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
  Scan();
  last_status_retrace_ = retrace;
  return retrace ? InputStatusRetrace : 0;
}

}  // namespace hosted
