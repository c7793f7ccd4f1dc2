// The virtual host, and a PC on it: for tests and the capture tool. Time advances only
// when the program waits, and each wait runs the machine (its sound samples and timer
// ticks included) to its end at once, so a run is deterministic and as fast as the
// machine allows. Standard output and error are kept for the caller.
#pragma once
#include <stdint.h>

#include <string>

#include "platform/hosted/host.h"
#include "platform/hosted/pc.h"

namespace hosted {

struct VirtualPcOptions {
  // Text rows of the start-up screen.
  uint8_t text_rows = 25;
  // The seed that stands in for the time of day, in hundredths of a second since
  // midnight.
  uint32_t time_of_day_hundredths = 0;
  // Whether the program's own file passes the integrity self-check, and when it is not
  // empty, why the file cannot be checked at all.
  bool program_intact = true;
  std::string program_uncheckable;
};

class VirtualHost final : public Host {
 public:
  explicit VirtualHost(const VirtualPcOptions& options)
      : time_of_day_hundredths_(options.time_of_day_hundredths),
        program_intact_(options.program_intact),
        program_uncheckable_(options.program_uncheckable) {}

  int64_t Now() override { return now_; }
  void WaitUntil(int64_t dot, SoundTimeline& sound) override;
  bool KeepWaitingForKeystroke(int64_t waited_dots) override;
  uint32_t TimeOfDayHundredths() override { return time_of_day_hundredths_; }
  void WriteStandardOutput(const char* text, size_t length) override;
  void WriteStandardError(const char* text, size_t length) override;
  ProgramFileCheck CheckProgramFile(std::string* why) override {
    *why = program_uncheckable_;
    if (!program_uncheckable_.empty()) return ProgramFileUncheckable;
    return program_intact_ ? ProgramFileUnchanged : ProgramFileAltered;
  }

  const std::string& standard_output() const { return standard_output_; }
  const std::string& standard_error() const { return standard_error_; }

 private:
  int64_t now_ = 0;
  uint32_t time_of_day_hundredths_;
  bool program_intact_;
  std::string program_uncheckable_;
  std::string standard_output_;
  std::string standard_error_;
};

// A PC on its own virtual host.
class VirtualPc {
 public:
  explicit VirtualPc(const VirtualPcOptions& options = {})
      : host_(options), pc_(host_, {options.text_rows}) {}
  VirtualPc(const VirtualPc&) = delete;
  VirtualPc& operator=(const VirtualPc&) = delete;

  Pc& pc() { return pc_; }
  VirtualHost& host() { return host_; }

 private:
  VirtualHost host_;
  Pc pc_;
};

}  // namespace hosted
