#include "tools/capture/capture_files.h"

#include <sndfile.h>

#include <cstring>

#include "platform/opl2_registers.h"

namespace capture {

bool WavWriter::Open(const std::string& path, std::string* why) {
  SF_INFO format{};
  format.samplerate = Opl2SampleRateHz;
  format.channels = 1;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
  if (!file) {
    *why = path + ": " + sf_strerror(nullptr);
    return false;
  }
  file_ = file;
  path_ = path;
  failure_.clear();
  return true;
}

void WavWriter::Write(const int16_t* samples, size_t count) {
  if (!file_ || !failure_.empty()) return;
  SNDFILE* file = static_cast<SNDFILE*>(file_);
  if (sf_write_short(file, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
    failure_ = path_ + ": " + sf_strerror(file);
  }
}

bool WavWriter::Close(std::string* why) {
  if (!file_) return true;
  const int closed = sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  if (failure_.empty() && closed != 0) failure_ = path_ + ": " + sf_error_number(closed);
  if (failure_.empty()) return true;
  if (why) *why = failure_;
  return false;
}

}  // namespace capture
