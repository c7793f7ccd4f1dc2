// The music files that the capture tool and opl-wav write (the frames are
// platform/hosted/front/indexed_png.h's).
#pragma once
#include <stdint.h>

#include <string>

namespace capture {

// A mono 16-bit WAV file at the chip's rate (49,716 Hz), written as samples arrive.
class WavWriter {
 public:
  bool Open(const std::string& path, std::string* why);
  // A write that falls short (a full disk) is remembered and reported by Close; later
  // writes do nothing.
  void Write(const int16_t* samples, size_t count);
  bool failed() const { return !failure_.empty(); }
  // Finishes the file. False, with a reason when `why` is given, when a write fell short
  // or the file could not be finished.
  bool Close(std::string* why = nullptr);
  ~WavWriter() { Close(); }

 private:
  void* file_ = nullptr;  // SNDFILE
  std::string path_;
  std::string failure_;  // the first write that fell short
};

}  // namespace capture
