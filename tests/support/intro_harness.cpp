/*
 * One run of the intro is driven by an observer that logs the frames and queues the keystroke
 * ending it. The machine is returned with the log, so its state can still be examined.
 */
#include "support/intro_harness.h"

#include "adintro/intro_run.h"

namespace testing_support {

namespace {

constexpr uint16_t kEnter = 0x1C0D;

class FrameWatcher : public hosted::Observer {
 public:
  FrameWatcher(hosted::Pc& pc, IntroRun& run, long last_frame, const FrameCheck& check)
      : pc_(pc), run_(run), last_frame_(last_frame), check_(check) {}
  void OnFrame(uint64_t frame, int64_t refresh, const hosted::Picture&) override {
    run_.frames = static_cast<long>(frame);
    run_.frame_refreshes.push_back(refresh);
    if (check_) check_(run_.frames, pc_);
    // Queued while the frame before the last is on show: with last_frame 5, frame 4's callback
    // pushes the key.
    if (run_.frames + 1 == last_frame_) pc_.keyboard().Push(kEnter);
  }

 private:
  hosted::Pc& pc_;
  IntroRun& run_;
  long last_frame_;
  const FrameCheck& check_;
};

}  // namespace

IntroRun RunIntro(long last_frame, const FrameCheck& at_frame, const hosted::VirtualPcOptions& options,
                  const std::function<void(hosted::Pc&)>& prepare) {
  IntroRun run;
  run.machine = std::make_unique<hosted::VirtualPc>(options);
  hosted::Pc& pc = run.pc();
  if (prepare) prepare(pc);
  // No frame comes before frame 1 to push the key from.
  if (last_frame <= 1) pc.keyboard().Push(kEnter);
  FrameWatcher watcher(pc, run, last_frame, at_frame);
  pc.AddObserver(&watcher);
  run.exit_code = hosted::RunProgram(pc, IntroMain);
  // The watcher dies on return, but the PC lives on in the result.
  pc.RemoveObserver(&watcher);
  return run;
}

}  // namespace testing_support
