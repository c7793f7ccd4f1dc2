// The hosted PC: one small emulated machine that answers the platform services. It
// composes the devices on its port table:
//
//   device          ports        file
//   VGA and DAC     3C7h-3C9h,   devices/vga.h, devices/vga_dac.h
//                   3DAh
//   AdLib card      388h-389h    devices/adlib_card.h (when a sound chip is inserted)
//   text screen     -            devices/text_screen.h (the BIOS cursor and text cells)
//   keyboard queue  -            devices/keyboard_queue.h
//   sound timeline  -            devices/sound_timeline.h (the timer tick and samples)
//
// and runs on a host (host.h) that gives it time and the outside world: live
// (live/live_host.h) or virtual (virtual_pc.h).
#pragma once
#include <stdint.h>

#include <memory>
#include <mutex>

#include "platform/hosted/devices/adlib_card.h"
#include "platform/hosted/devices/keyboard_queue.h"
#include "platform/hosted/devices/observer.h"
#include "platform/hosted/devices/port_bus.h"
#include "platform/hosted/devices/sound_timeline.h"
#include "platform/hosted/devices/text_screen.h"
#include "platform/hosted/devices/timing.h"
#include "platform/hosted/devices/vga.h"
#include "platform/hosted/host.h"

namespace hosted {

struct PcOptions {
  // Text rows of the start-up screen (25, 43 or 50).
  uint8_t text_rows = 25;
};

class Pc final {
 public:
  Pc(Host& host, PcOptions options);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Host& host() { return host_; }
  // The machine's clock: the host's time, which waits run the sound timeline along.
  Clock& clock() { return clock_; }
  PortBus& ports() { return ports_; }
  Vga& vga() { return vga_; }
  TextScreen& text() { return text_; }
  KeyboardQueue& keyboard() { return keyboard_; }
  SoundTimeline& sound() { return sound_; }

  // Observers are added and removed only while no thread runs the machine (observer.h).
  void AddObserver(Observer* observer) { observers_.Add(observer); }
  void RemoveObserver(Observer* observer) { observers_.Remove(observer); }

  // Puts a sound chip at 388h (nullptr: no chip; every port there reads FFh).
  void InsertSoundChip(std::unique_ptr<SoundChip> chip, ChipBus bus = ChipBus::kPaced);

  // ---- BIOS services that span devices ----------------------------------------------
  // Service 00h: the mode set clears the screen, loads the standard palette and puts the
  // cursor at the top left.
  void SetMode(uint8_t mode);
  // ---- the program's way out ----------------------------------------------------------
  void SetExitProcedure(void (*procedure)()) { exit_procedure_ = procedure; }
  // Every way out: the exit procedure once, then the interrupt hooks are given back.
  void RunExitProcedure();

  // ---- an end asked for from outside (SIGTERM, SIGHUP, ...) ---------------------------
  // Files may stand half changed from the program's first file service until its next
  // screen line or its end (a temporary file not yet in its place, an old file renamed
  // but not yet converted); that is the program's file work, a few milliseconds. An end
  // asked for outside it happens at once: `end_now(128 + signal_number)`, called with the
  // file work kept from starting. One asked for during it is held, and the program ends
  // at its next screen line, before writing it, with that code; one that ends by itself
  // first ends with its own code.
  void RequestEnd(int signal_number, void (*end_now)(int code));
  // Called by each file service before it does anything.
  void BeginFileWork();
  // Called by the screen text output: the file work is over. Ends the program with the
  // held code if an end was asked for meanwhile.
  void EndFileWork();

 private:
  // The host's time for the devices; a wait runs the sound timeline along when the
  // host's time moves only with the program's waits, and the display catches up after it.
  class MachineClock final : public Clock {
   public:
    MachineClock(Host& host, SoundTimeline& sound) : host_(host), sound_(sound) {}
    int64_t Now() override { return host_.Now(); }
    void WaitUntil(int64_t dot) override {
      host_.WaitUntil(dot, sound_);
      if (display_) display_->Scan();
    }
    void ShowOn(Vga* display) { display_ = display; }

   private:
    Host& host_;
    SoundTimeline& sound_;
    Vga* display_ = nullptr;
  };

  Host& host_;
  Observers observers_;
  PortBus ports_;
  SoundClock sound_clock_;
  AdlibCard adlib_{sound_clock_, observers_};
  SoundTimeline sound_{sound_clock_, adlib_, observers_};
  MachineClock clock_{host_, sound_};
  Vga vga_{clock_, observers_};
  TextScreen text_;
  KeyboardQueue keyboard_;
  void (*exit_procedure_)() = nullptr;
  bool exit_procedure_ran_ = false;
  std::mutex end_mutex_;  // guards the two below
  bool file_work_ = false;
  int held_end_code_ = 0;
};

// The machine that the platform services of this process answer from: every pixel and
// port goes through it, so it is read in place. Only InstallPc sets it.
extern Pc* g_pc;
inline Pc& ThePc() { return *g_pc; }
inline Pc* ThePcPointer() { return g_pc; }
void InstallPc(Pc* pc);

// Thrown by DosExit on the hosted PC, so that a run ends where the program ends.
struct ProgramExit {
  int code;
};

// Runs a program's entry on the PC (installed for the run) until the program ends;
// returns its exit code.
int RunProgram(Pc& pc, void (*entry)());

// A number that changes when a run begins and when it ends, so that a service which
// keeps something for a run (the file services' directory) can tell a new one.
uint64_t ProgramRunNumber();

}  // namespace hosted
