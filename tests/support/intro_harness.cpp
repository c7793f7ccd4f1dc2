#include "support/intro_harness.h"

#include "adintro/intro_run.h"

namespace testing_support {

namespace {

class FrameWatcher : public hosted::Observer {
 public:
  FrameWatcher(hosted::Pc& pc, IntroRun& run, long last_frame, const FrameCheck& check)
      : pc_(pc), run_(run), last_frame_(last_frame), check_(check) {}
  void OnModeSet(uint8_t mode) override { graphics_ = mode == hosted::Pc::kModeGraphics; }
  void OnKeyTest(bool) override {
    if (!graphics_) return;
    ++run_.frames;
    run_.frame_end_dots.push_back(pc_.clock().Now());
    if (check_) check_(run_.frames, pc_);
    if (run_.frames + 1 == last_frame_) pc_.PushKey(0x1C0D);
  }

 private:
  hosted::Pc& pc_;
  IntroRun& run_;
  long last_frame_;
  const FrameCheck& check_;
  bool graphics_ = false;
};

}  // namespace

IntroRun RunIntro(long last_frame, const FrameCheck& at_frame, hosted::PcOptions options,
                  const std::function<void(hosted::Pc&)>& prepare) {
  IntroRun run;
  run.pc = hosted::MakeVirtualPc(options);
  if (prepare) prepare(*run.pc);
  if (last_frame <= 1) run.pc->PushKey(0x1C0D);
  FrameWatcher watcher(*run.pc, run, last_frame, at_frame);
  run.pc->AddObserver(&watcher);
  run.exit_code = hosted::RunProgram(*run.pc, IntroMain);
  run.pc->RemoveObserver(&watcher);
  return run;
}

}  // namespace testing_support
