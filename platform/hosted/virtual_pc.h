// The virtual clock and running a program on a virtual PC (tests, the capture tool).
#pragma once
#include <memory>

#include "platform/hosted/pc.h"

namespace hosted {

// Time advances only when the program waits; each wait runs the machine to its end.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(Pc** pc) : pc_(pc) {}
  int64_t Now() override { return now_; }
  void WaitUntil(int64_t dot) override;

 private:
  Pc** pc_;
  int64_t now_ = 0;
};

// A PC on the virtual clock.
std::unique_ptr<Pc> MakeVirtualPc(PcOptions options = {});

// Runs a program's entry on the PC (installed for the run) until the program ends;
// returns its exit code.
int RunProgram(Pc& pc, void (*entry)());

}  // namespace hosted
