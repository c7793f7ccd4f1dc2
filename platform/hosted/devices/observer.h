// What the outside world (the window, the terminal, the capture tool, tests) sees of the
// hosted PC: the devices' events.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace hosted {

struct Picture;

class Observer {
 public:
  virtual ~Observer() = default;
  // The video mode changed (the program called the mode set service).
  virtual void OnModeSet(uint8_t /*mode*/) {}
  // A vertical retrace began: the picture that was just scanned out (once for a run of
  // retraces that passed while nothing looked; see Vga::Scan).
  virtual void OnRetrace(const Picture& /*picture*/) {}
  // The display showed frame `frame` (from 1) of the graphics screen: a picture that the
  // program drew (pixels or DAC entries written) since the last frame, at the retrace of
  // refresh `refresh` (counted from power-on), or the last one of the mode, which a mode
  // set ends in the refresh under way.
  virtual void OnFrame(uint64_t /*frame*/, int64_t /*refresh*/, const Picture& /*picture*/) {}
  // Characters written to the text screen (code page 437; CR and LF as line ends).
  // Returns 0, or the DOS error number of a failure to show them, which the screen
  // output then reports.
  virtual uint8_t OnText(const char* /*text*/, size_t /*length*/) { return 0; }
  // The text screen was cleared by a mode set.
  virtual void OnTextClear() {}
  // A timer tick ran (after the hooked routine), numbered from 1.
  virtual void OnTick(uint64_t /*tick*/) {}
  // A byte reached the sound chip, before the given output sample was made.
  virtual void OnChipWrite(uint64_t /*sample*/, bool /*data*/, uint8_t /*value*/) {}
  // Output samples of the sound chip, in order.
  virtual void OnSamples(const int16_t* /*samples*/, size_t /*count*/) {}
};

// The machine's observers. The program's thread and a live host's sound thread both read
// the list, without a lock; so it is changed only while no thread runs the machine:
// before the host starts the program and its sound, and after they have stopped.
class Observers {
 public:
  void Add(Observer* observer) { list_.push_back(observer); }
  void Remove(Observer* observer) {
    list_.erase(std::remove(list_.begin(), list_.end(), observer), list_.end());
  }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  std::vector<Observer*> list_;
};

}  // namespace hosted
