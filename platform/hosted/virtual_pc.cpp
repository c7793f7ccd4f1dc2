#include "platform/hosted/virtual_pc.h"

namespace hosted {

void VirtualClock::WaitUntil(int64_t dot) {
  if (dot > now_) now_ = dot;
  if (*pc_) (*pc_)->RunSoundTo(Pc::SampleAt(now_));
}

namespace {

// The clock needs its machine and the machine owns its clock; the clock reaches the
// machine through this cell, filled once the machine exists.
struct VirtualPc : Pc {
  explicit VirtualPc(std::unique_ptr<Pc*> cell, PcOptions options)
      : Pc(std::make_unique<VirtualClock>(cell.get()), options), cell_(std::move(cell)) {
    *cell_ = this;
  }
  std::unique_ptr<Pc*> cell_;
};

}  // namespace

std::unique_ptr<Pc> MakeVirtualPc(PcOptions options) {
  options.live = false;
  return std::make_unique<VirtualPc>(std::make_unique<Pc*>(nullptr), options);
}

int RunProgram(Pc& pc, void (*entry)()) {
  Pc* previous = ThePcPointer();
  InstallPc(&pc);
  int code = 0;
  try {
    entry();
    pc.RunExitProcedure();  // a program that returns ends with exit code 0
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  InstallPc(previous);
  return code;
}

}  // namespace hosted
