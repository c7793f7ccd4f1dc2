// Without a sound device the timer tick is driven by a thread that sleeps until each
// tick is due and runs the PC's sound timeline (there is no chip) up to it.
#pragma once
#include <atomic>
#include <thread>

#include "platform/hosted/live/live_host.h"
#include "platform/hosted/pc.h"

namespace hosted::live {

class TickThread {
 public:
  TickThread(Pc& pc, const LiveHost& host);
  ~TickThread();
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

 private:
  void Run();

  Pc& pc_;
  const LiveHost& host_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hosted::live
