// The host's monotonic clock, in nanoseconds.
#pragma once
#include <stdint.h>
#include <time.h>

#include <cerrno>

namespace hosted::live {

inline int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sleeps until the monotonic clock reads at least `when`.
inline void SleepUntilNanoseconds(int64_t when) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(when / 1000000000);
  at.tv_nsec = static_cast<long>(when % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace hosted::live
