// The hosted PC: one small emulated machine that answers the platform services.
//
// Devices: the VGA (frame buffer, DAC, input status with an emulated 70.086 Hz refresh),
// the text screen, the keyboard queue, the interrupt hooks, an optional sound chip at
// 388h, and the timer tick. Two clocks drive them:
// - live: emulated time is real time; the front end (window, terminal, sound device)
//   shows and hears the machine;
// - virtual: no waiting; time advances only when the program waits on the retrace, so
//   a run is deterministic and as fast as the machine allows.
#pragma once
#include <stdint.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hosted/sound_chip.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace hosted {

// Emulated time is counted in VGA dot clocks: 25.175 MHz.
constexpr int64_t kDotClockHz = 25175000;
constexpr int64_t kDotsPerLine = 800;
constexpr int64_t kLinesPerRefresh = 449;
constexpr int64_t kDotsPerRefresh = kDotsPerLine * kLinesPerRefresh;  // 70.086 Hz
// Vertical retrace of the 400-line (mode 13h and 80 x 25 text) timing: lines 412-413.
constexpr int64_t kRetraceStartDot = 412 * kDotsPerLine;
constexpr int64_t kRetraceEndDot = 414 * kDotsPerLine;
// The sound chip's sample rate is 3,579,545 / 72 Hz.
constexpr int64_t kChipClockHz = 3579545;
constexpr int64_t kChipClocksPerSample = 72;

// One palette entry: red, green, blue of 6 bits each.
struct DacEntry {
  uint8_t red, green, blue;
};
using Palette = std::array<DacEntry, 256>;

// What the display shows: the frame buffer and the DAC at one moment.
struct Picture {
  uint8_t mode = 3;
  std::array<uint8_t, 64000> pixels{};
  Palette palette{};
};

// One text screen cell.
struct TextCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};

// The standard 256-colour palette that the mode 13h switch loads.
const Palette& StandardPalette();

// Where the machine's time comes from.
class Clock {
 public:
  virtual ~Clock() = default;
  // Emulated time now, in dot clocks since power-on.
  virtual int64_t Now() = 0;
  // Returns once emulated time has reached `dot`. The virtual clock advances the
  // machine (sound samples and timer ticks included) to it at once.
  virtual void WaitUntil(int64_t dot) = 0;
};

// What the outside world (window, terminal, capture tool, tests) sees of the machine.
class Observer {
 public:
  virtual ~Observer() = default;
  // The video mode changed (the program called the mode set service).
  virtual void OnModeSet(uint8_t /*mode*/) {}
  // A vertical retrace began: the picture that was just scanned out.
  virtual void OnRetrace(const Picture& /*picture*/) {}
  // The program tested for a waiting key (the end of an intro frame).
  virtual void OnKeyTest(bool /*waiting*/) {}
  // Characters written to the text screen (code page 437; CR and LF as line ends).
  virtual void OnText(const char* /*text*/, size_t /*length*/) {}
  // The text screen was cleared by a mode set.
  virtual void OnTextClear() {}
  // A timer tick ran (after the hooked routine), numbered from 1.
  virtual void OnTick(uint64_t /*tick*/) {}
  // A byte reached the sound chip, before the given output sample was made.
  virtual void OnChipWrite(uint64_t /*sample*/, bool /*data*/, uint8_t /*value*/) {}
  // Output samples of the sound chip, in order (virtual clock only).
  virtual void OnSamples(const int16_t* /*samples*/, size_t /*count*/) {}
  // Bytes written to the DOS standard output handle.
  virtual void OnStandardOutput(const char* /*text*/, size_t /*length*/) {}
};

struct PcOptions {
  // Text rows of the start-up screen (the terminal's, on the live clock).
  uint8_t text_rows = 25;
  // The seed that stands in for the time of day (virtual clock), in hundredths of a
  // second since midnight.
  uint32_t time_of_day_hundredths = 0;
  // Whether the program's own file passes the integrity self-check.
  bool program_intact = true;
  // Live clock: standard output and the text screen go to the process's standard
  // output and the terminal; virtual clock: they are kept for the caller.
  bool live = false;
};

class Pc {
 public:
  Pc(std::unique_ptr<Clock> clock, PcOptions options);
  // Virtual: a machine of a derived kind (the virtual PC) is owned through this class.
  virtual ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // ---- wiring -------------------------------------------------------------------------
  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);
  // How writes reach the chip.
  enum class ChipBus {
    // As on an ISA card: every access to the chip's ports takes bus time, so the writes
    // that a tick makes, each followed by its delay reads, land on the samples after the
    // tick's one, about two samples apart, as a real chip sees them.
    kPaced,
    // Every write lands at once (a chip that only records its registers).
    kInstant,
  };
  // Puts a sound chip at base 388h (nullptr: no chip; every port reads FFh).
  void InsertSoundChip(std::unique_ptr<SoundChip> chip, ChipBus bus = ChipBus::kPaced);
  SoundChip* sound_chip() { return chip_.get(); }
  Clock& clock() { return *clock_; }
  const PcOptions& options() const { return options_; }

  // ---- ports --------------------------------------------------------------------------
  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);

  // ---- VGA ----------------------------------------------------------------------------
  static constexpr uint8_t kModeText = 0x03;
  static constexpr uint8_t kModeGraphics = 0x13;
  uint8_t mode() const { return mode_; }
  void SetMode(uint8_t mode);
  // Service 1112h: the 8 x 8 character set in a text mode (43 or 50 rows).
  void LoadRom8x8Font();
  uint8_t* frame_buffer() { return picture_.pixels.data(); }
  const Picture& picture() const { return picture_; }
  const Palette& palette() const { return picture_.palette; }
  // Counts of DAC entries written through the data port, per index (tests).
  const std::array<uint32_t, 256>& dac_writes() const { return dac_writes_; }

  // ---- text screen and cursor ---------------------------------------------------------
  uint8_t text_rows() const { return text_rows_; }
  uint8_t text_columns() const;
  uint8_t cursor_column() const { return cursor_column_; }
  uint8_t cursor_row() const { return cursor_row_; }
  void SetCursor(uint8_t column, uint8_t row);
  uint8_t text_attribute() const { return text_attribute_; }
  void SetTextAttribute(uint8_t attribute) { text_attribute_ = attribute; }
  // Writes characters at the cursor in the current attribute (CR, LF, scrolling).
  void WriteText(const char* text, size_t length);
  const TextCell& text_cell(uint8_t column, uint8_t row) const;
  // One row of the text screen as a string, trailing spaces removed.
  std::string TextRow(uint8_t row) const;
  // Teletype output (service 0Eh): in mode 13h an 8 x 8 cell in the colour.
  void Teletype(uint8_t character, uint8_t colour);

  // ---- keyboard -----------------------------------------------------------------------
  // A keystroke: scan code in the high byte, character in the low byte.
  void PushKey(uint16_t keystroke);
  bool KeyWaiting();
  // Takes the next keystroke; false when none is queued.
  bool PopKey(uint16_t* keystroke);
  size_t KeysQueued();
  // Ctrl-Break as the keyboard BIOS handles it: the queue is emptied, an empty keystroke
  // (0000h) is queued and the Ctrl-Break hook runs. One that comes before the program has
  // hooked Ctrl-Break waits for the hook, so that it still ends the program as a break.
  void CtrlBreak();

  // ---- hooks --------------------------------------------------------------------------
  void HookCtrlBreak(InterruptRoutine routine);
  void HookTimerTick(InterruptRoutine routine);
  bool timer_tick_hooked();
  bool ctrl_break_hooked() const { return ctrl_break_routine_.load() != nullptr; }
  void SetExitProcedure(void (*procedure)()) { exit_procedure_ = procedure; }
  // Every way out: the exit procedure once, then the hooks are given back.
  void RunExitProcedure();

  // ---- sound timeline -----------------------------------------------------------------
  // Output samples made so far, and timer ticks run so far.
  uint64_t samples() const { return samples_; }
  uint64_t ticks() const { return ticks_; }
  // Runs the machine's sound timeline up to (not including) output sample `sample`:
  // timer ticks at their exact places among the samples, and the chip's samples. Called
  // by the virtual clock, and on the live clock by the sound device or tick thread.
  // Samples go to `out` when it is given (room for sample - samples()).
  void RunSoundTo(uint64_t sample, int16_t* out = nullptr);
  // The sample before which the next timer tick runs (RunSoundTo(it + 1) runs it).
  uint64_t NextTickSample();
  // How many output samples it takes for every write sent to the chip so far to land
  // and be heard: RunSoundTo(it) finishes what the chip was told, so that a recording of
  // the chip ends after its last write.
  uint64_t ChipWritesHeardBy();
  // The output sample that lies at an emulated time.
  static uint64_t SampleAt(int64_t dot);
  // The lock that a live sound thread holds while it runs the timeline.
  std::recursive_mutex& sound_lock() { return sound_lock_; }

  // ---- DOS ----------------------------------------------------------------------------
  // Writes to the DOS standard output handle: process standard output on the live
  // clock, kept in standard_output() on the virtual clock; observers see it either way.
  void WriteStandardOutput(const char* text, size_t length);
  const std::string& standard_output() const { return standard_output_; }
  // The same for the standard error handle.
  void WriteStandardError(const char* text, size_t length);
  const std::string& standard_error() const { return standard_error_; }
  // The time of day, in hundredths of a second since midnight.
  uint32_t TimeOfDayHundredths();
  bool program_intact() const { return options_.program_intact; }

 private:
  uint8_t ReadInputStatus();
  void WriteDacData(uint8_t value);
  void ClearTextScreen();
  void ScrollTextUp();
  void NewLine();

  std::unique_ptr<Clock> clock_;
  PcOptions options_;
  std::vector<Observer*> observers_;

  // VGA
  uint8_t mode_ = 3;
  Picture picture_;
  uint8_t dac_write_index_ = 0;
  uint8_t dac_read_index_ = 0;
  uint8_t dac_component_ = 0;
  uint8_t dac_read_component_ = 0;
  uint8_t dac_latch_[3] = {0, 0, 0};
  std::array<uint32_t, 256> dac_writes_{};
  bool last_status_retrace_ = false;

  // text screen: up to 50 rows of 80 columns; in mode 13h 25 rows of 40 cells.
  uint8_t text_rows_ = 25;
  std::vector<TextCell> text_;
  uint8_t cursor_column_ = 0;
  uint8_t cursor_row_ = 0;
  uint8_t text_attribute_ = 0x07;

  // keyboard
  std::mutex key_lock_;
  std::deque<uint16_t> keys_;

  // hooks
  std::mutex break_lock_;  // orders a Ctrl-Break against the hook being set
  std::atomic<InterruptRoutine> ctrl_break_routine_{nullptr};
  bool break_waiting_ = false;  // guarded by break_lock_
  InterruptRoutine tick_routine_ = nullptr;  // guarded by sound_lock_
  void (*exit_procedure_)() = nullptr;
  bool exit_procedure_ran_ = false;

  // sound
  std::recursive_mutex sound_lock_;
  std::unique_ptr<SoundChip> chip_;
  ChipBus chip_bus_ = ChipBus::kPaced;
  // The bus in chip clocks (72 per sample): where the next access to the chip falls.
  uint64_t bus_clock_ = 0;
  struct PendingWrite {
    uint64_t sample;  // lands before this output sample is made
    bool data;
    uint8_t value;
  };
  std::deque<PendingWrite> pending_writes_;
  void ChipAccess();
  void LandChipWrite(bool data, uint8_t value);
  void LandPendingWrites();
  uint64_t writes_heard_by_ = 0;  // see ChipWritesHeardBy, for the writes landed so far
  uint64_t samples_ = 0;
  uint64_t ticks_ = 0;
  uint64_t tick_phase_ = 0;  // exact accumulator of ticks in samples

  std::string standard_output_;
  std::string standard_error_;
};

// The machine that the platform services of this process answer from.
Pc& ThePc();
Pc* ThePcPointer();
void InstallPc(Pc* pc);

// Thrown by DosExit on the hosted PC, so that a run ends where the program ends.
struct ProgramExit {
  int code;
};

}  // namespace hosted
