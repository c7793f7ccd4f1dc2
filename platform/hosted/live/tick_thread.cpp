/*
 * Sleeps until the next tick's sample is due, runs the timeline there and repeats until the
 * destructor sets the stop flag and joins.
 */
#include "platform/hosted/live/tick_thread.h"

#include <algorithm>

#include "platform/hosted/live/monotonic_clock.h"
#include "platform/hosted/live/thread_name.h"

namespace hosted::live {

namespace {
// The thread looks at its stop flag at least this often.
constexpr int64_t kLongestSleepNs = 50000000;
}  // namespace

// `thread_` is declared last, so `stop_` is ready before Run reads it.
TickThread::TickThread(Pc& pc, const LiveHost& host) : pc_(pc), host_(host), thread_([this] { Run(); }) {}

TickThread::~TickThread() {
  stop_.store(true);
  thread_.join();
}

void TickThread::Run() {
  NameThisThread(kTickThreadName);
  SoundTimeline& sound = pc_.sound();
  while (!stop_.load()) {
    const uint64_t due = sound.NextTickSample();
    SleepUntilNanoseconds(std::min(host_.NanosecondsAtSample(due), MonotonicNanoseconds() + kLongestSleepNs));
    // After a capped sleep the clock's sample is the smaller bound, so the tick isn't run early.
    sound.RunSoundTo(std::min<uint64_t>(due + 1, SampleAt(pc_.clock().Now()) + 1));
  }
}

}  // namespace hosted::live
