// The live host: emulated time is real time from the moment the machine starts; standard
// output and error are the process's own; the program file is the running executable.
#pragma once
#include <stdint.h>

#include "platform/hosted/host.h"

namespace hosted::live {

class LiveHost final : public Host {
 public:
  LiveHost();

  int64_t Now() override;
  // Sleeps; the sound device's callback or the tick thread runs the sound meanwhile.
  void WaitUntil(int64_t dot, SoundTimeline& sound) override;
  bool KeepWaitingForKeystroke(int64_t /*waited_dots*/) override { return true; }
  uint32_t TimeOfDayHundredths() override;
  void WriteStandardOutput(const char* text, size_t length) override;
  void WriteStandardError(const char* text, size_t length) override;
  // What /proc/self/exe loads (loaded_digest.h) against the digest slot.
  ProgramFileCheck CheckProgramFile(std::string* why) override;

  // When output sample `sample` falls, on the monotonic clock.
  int64_t NanosecondsAtSample(uint64_t sample) const;

 private:
  int64_t start_ns_;
};

}  // namespace hosted::live
