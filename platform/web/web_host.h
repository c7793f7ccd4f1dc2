// The web host: the hosted PC in a browser tab, on one thread. Emulated time moves only
// when the program waits, as on the virtual host, so a page shows the pictures that the
// capture tool writes; a wait for a time that the page's clock has not reached yet yields
// to the browser until it has. The page's clock is the sound it has played (or, without
// sound, its own clock), and it stands still while the tab is hidden.
#pragma once
#include <stdint.h>

#include <optional>

#include "platform/hosted/devices/text_screen.h"
#include "platform/hosted/host.h"

namespace web {

// Where the program's time goes, in milliseconds of the page's clock.
struct HostTimes {
  double program_ms = 0;  // the program's own work between its waits
  double sound_ms = 0;    // the machine's sound (chip samples and timer ticks)
  double waits = 0;       // waits for a time that had not come yet (yields to the browser)
};

class WebHost final : public hosted::Host {
 public:
  WebHost();

  int64_t Now() override { return now_; }
  // Runs the sound timeline to the new time, after waiting for it as long as it lies
  // beyond what the page allows.
  void WaitUntil(int64_t dot, hosted::SoundTimeline& sound) override;
  // Someone may yet type in the page.
  bool KeepWaitingForKeystroke(int64_t /*waited_dots*/) override { return true; }
  // The page's seed when it gives one that is not refused, the browser's clock otherwise.
  uint32_t TimeOfDayHundredths() override;
  // DOS's standard handles write to the console device, which is the text screen here.
  void WriteStandardOutput(const char* text, size_t length) override;
  void WriteStandardError(const char* text, size_t length) override;
  // The .wasm as the page fetched it: one digest slot and the CRC-32 the build patched.
  ProgramFileCheck CheckProgramFile(std::string* why) override;

  void ShowConsoleOn(hosted::TextScreen* screen) { console_ = screen; }
  const HostTimes& times() const { return times_; }

 private:
  int64_t now_ = 0;
  std::optional<uint32_t> seed_;
  double resumed_ms_;  // when the program went on after its last wait
  HostTimes times_;
  hosted::TextScreen* console_ = nullptr;
};

}  // namespace web
