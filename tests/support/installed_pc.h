// A PC on the virtual host that the platform services of this process answer from for as
// long as it lives: the tests' one way to give the programs' code a machine. The PC
// installed before it comes back when it goes, also when a test fails half-way.
#pragma once
#include "platform/hosted/virtual_pc.h"

namespace testing_support {

class InstalledPc {
 public:
  explicit InstalledPc(const hosted::VirtualPcOptions& options = {})
      : machine_(options), previous_(hosted::ThePcPointer()) {
    hosted::InstallPc(&machine_.pc());
  }
  ~InstalledPc() { hosted::InstallPc(previous_); }
  InstalledPc(const InstalledPc&) = delete;
  InstalledPc& operator=(const InstalledPc&) = delete;

  hosted::Pc& pc() { return machine_.pc(); }
  hosted::VirtualHost& host() { return machine_.host(); }

 private:
  hosted::VirtualPc machine_;
  hosted::Pc* previous_;
};

}  // namespace testing_support
