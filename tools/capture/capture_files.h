// The music files that the capture tool and opl-wav write (the frames are
// platform/hosted/front/indexed_png.h's).
#pragma once
#include <stdint.h>

#include <string>
#include "tools/output/output_file.h"

namespace capture {

// The most samples a WAV file holds: its sizes are 32-bit, the RIFF chunk's counting the
// 36 bytes of header after it (2,147,483,629 samples, 12 h of the chip's sound).
constexpr uint64_t kWavMostSamples = (0xFFFFFFFFull - 36) / 2;

// A mono 16-bit WAV file at the chip's rate (49,716 Hz), written as samples arrive, under
// a temporary name until Close (tools/output/output_file.h).
class WavWriter {
 public:
  bool Open(const std::string& path, std::string* why);
  // A write that falls short (a full disk), or one past kWavMostSamples, is remembered
  // and reported by Close; later writes do nothing.
  void Write(const int16_t* samples, size_t count);
  bool failed() const { return !failure_.empty(); }
  // Finishes the file and gives it its name. False, with a reason when `why` is given,
  // when a write fell short or the file could not be finished; nothing is left then.
  bool Close(std::string* why = nullptr);
  // Gives the file up: nothing is left of it.
  void Discard();
  ~WavWriter() { Close(); }

 private:
  void* file_ = nullptr;  // SNDFILE
  tools::OutputFile out_;
  std::string path_;
  uint64_t samples_ = 0;
  std::string failure_;  // the first write that fell short
};

}  // namespace capture
