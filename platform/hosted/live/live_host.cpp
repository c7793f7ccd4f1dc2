#include "platform/hosted/live/live_host.h"

#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/hosted/devices/timing.h"
#include "platform/hosted/loaded_digest.h"
#include "platform/hosted/live/monotonic_clock.h"
#include "platform/program_digest.h"

namespace hosted::live {

namespace {

// A write may take fewer bytes than asked, so each pass goes on from `done`; an error or a zero
// return ends the loop.
void WriteAll(int fd, const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, text + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

LiveHost::LiveHost() : start_ns_(MonotonicNanoseconds()) {}

// Whole seconds and the rest are converted apart: the products would overflow 64 bits
// after a few minutes.
int64_t LiveHost::Now() {
  const int64_t ns = MonotonicNanoseconds() - start_ns_;
  return ns / 1000000000 * kDotClockHz + ns % 1000000000 * kDotClockHz / 1000000000;
}

void LiveHost::WaitUntil(int64_t dot, SoundTimeline& /*sound*/) {
  // Rounded up, so that the clock reads at least `dot` on waking.
  SleepUntilNanoseconds(start_ns_ + dot / kDotClockHz * 1000000000 +
                        (dot % kDotClockHz * 1000000000 + kDotClockHz - 1) / kDotClockHz);
}

int64_t LiveHost::NanosecondsAtSample(uint64_t sample) const {
  constexpr uint64_t kSamplesPerPeriod = kChipClockHz;  // 3,579,545 samples take 72 s exactly
  // Multiplied at once, sample * 72 * 1,000,000,000 would pass 64 bits after some 256 million
  // samples, hence the split into whole periods and a remainder.
  return start_ns_ + static_cast<int64_t>(sample / kSamplesPerPeriod * kChipClocksPerSample * 1000000000ull +
                                          sample % kSamplesPerPeriod * kChipClocksPerSample * 1000000000ull /
                                              kChipClockHz);
}

uint32_t LiveHost::TimeOfDayHundredths() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
                               now.tv_nsec / 10000000);
}

void LiveHost::WriteStandardOutput(const char* text, size_t length) { WriteAll(1, text, length); }

void LiveHost::WriteStandardError(const char* text, size_t length) { WriteAll(2, text, length); }

// The running program's file as the kernel knows it, whatever its name or path.
ProgramFileCheck LiveHost::CheckProgramFile(std::string* why) {
  constexpr char kOwnFile[] = "/proc/self/exe";
  LoadedDigest digest;
  int read_error = 0;
  if (MeasureProgramFile(kOwnFile, &digest, &read_error)) {
    return digest.markers == 1 && digest.crc == DigestScanner::StoredCrc() ? ProgramFileUnchanged
                                                                           : ProgramFileAltered;
  }
  if (read_error == 0) return ProgramFileAltered;  // read whole, and no sound program file
  *why = std::string(kOwnFile) + ": " + std::strerror(read_error);
  return ProgramFileUncheckable;
}

}  // namespace hosted::live
