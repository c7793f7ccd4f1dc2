// The host: what differs between the ways of running the hosted PC. The live host runs
// it in real time in this process (its clock, its standard output, its own program file);
// the virtual host runs it on a clock that moves only when the program waits and keeps
// everything for the caller. The devices are the same on every host.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/self_check.h"

namespace hosted {

class SoundTimeline;

class Host {
 public:
  virtual ~Host() = default;

  // ---- time -----------------------------------------------------------------------
  // Emulated time now, in dot clocks since the machine started.
  virtual int64_t Now() = 0;
  // Returns once emulated time has reached `dot`. A host on which time passes only while
  // the program waits runs the machine's sound timeline up to the new time; the live
  // host's sound device or tick thread runs it by itself.
  virtual void WaitUntil(int64_t dot, SoundTimeline& sound) = 0;
  // Whether a wait for a keystroke that has lasted `waited_dots` so far goes on: someone
  // may yet type on a live host; on the virtual host nobody can.
  virtual bool KeepWaitingForKeystroke(int64_t waited_dots) = 0;

  // ---- DOS ------------------------------------------------------------------------
  // The time of day, in hundredths of a second since midnight.
  virtual uint32_t TimeOfDayHundredths() = 0;
  // The DOS standard output and standard error handles.
  virtual void WriteStandardOutput(const char* text, size_t length) = 0;
  virtual void WriteStandardError(const char* text, size_t length) = 0;

  // ---- the program file -----------------------------------------------------------
  // Whether the program's own file is unchanged since it was built; when it cannot be
  // told, why not, in *why.
  virtual ProgramFileCheck CheckProgramFile(std::string* why) = 0;
};

}  // namespace hosted
