/*
 * Samples are streamed through libsndfile into an output file that gets its name only on commit.
 * Write keeps the first failure and Close reports it, committing only if there was none.
 */
#include "tools/capture/capture_files.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include "platform/opl2_registers.h"

namespace capture {

bool WavWriter::Open(const std::string& path, std::string* why) {
  if (!out_.Open(path, why)) return false;
  SF_INFO format{};
  format.samplerate = Opl2SampleRateHz;
  format.channels = 1;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // SF_FALSE keeps sf_close from closing the descriptor, which belongs to out_.
  SNDFILE* file = sf_open_fd(out_.fd(), SFM_WRITE, &format, SF_FALSE);
  if (!file) {
    *why = path + ": " + sf_strerror(nullptr);
    out_.Discard();
    return false;
  }
  file_ = file;
  path_ = path;
  samples_ = 0;
  failure_.clear();
  return true;
}

void WavWriter::Write(const int16_t* samples, size_t count) {
  if (!file_ || !failure_.empty()) return;
  // Subtracting avoids a sum that could wrap; samples_ never passes the limit. With room for 10
  // samples, a block of 11 is refused whole.
  if (count > kWavMostSamples - samples_) {
    failure_ = path_ + ": more sound than a WAV file holds (" + std::to_string(kWavMostSamples) + " samples, 12 h)";
    return;
  }
  samples_ += count;
  SNDFILE* file = static_cast<SNDFILE*>(file_);
  // Cleared so that a stale error is not reported as the cause.
  errno = 0;
  if (sf_write_short(file, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
    failure_ = path_ + ": " + (errno != 0 ? std::strerror(errno) : sf_strerror(file));
  }
}

bool WavWriter::Close(std::string* why) {
  if (!file_) return true;
  errno = 0;
  // Closing completes the WAV header, so it precedes the commit.
  const int closed = sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  if (failure_.empty() && closed != 0) failure_ = path_ + ": " + (errno != 0 ? std::strerror(errno) : sf_error_number(closed));
  std::string committed;
  if (failure_.empty() && !out_.Commit(&committed)) failure_ = committed;
  out_.Discard();
  if (failure_.empty()) return true;
  if (why) *why = failure_;
  return false;
}

void WavWriter::Discard() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  out_.Discard();
}

}  // namespace capture
