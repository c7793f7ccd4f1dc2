#include "platform/hosted/main/graphics_front_end.h"

#include <cstdio>
#include <string>

#include "platform/hosted/live/front_end.h"
#include "platform/hosted/live/tick_thread.h"

namespace hosted {

namespace {

// The libraries' own messages, kept off the terminal, each line beginning with the
// program's name.
void TellLibraryMessages(const char* program) {
  for (const std::string& message : live::LibraryMessages()) std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

// The window, and the sound device or, without one, a thread for the timer tick. They
// close in the reverse order: the tick thread, the sound, the window.
class GraphicsFrontEnd final : public LiveFrontEnd {
 public:
  void RunEventLoop(const std::atomic<bool>& done) override { window_->RunEventLoop(done); }

  void TellDrivers(const char* program) const override {
    std::fprintf(stderr, "%s: %s\n%s: sound: %s\n", program, window_->Describe().c_str(), program,
                 sound_report_.c_str());
    TellLibraryMessages(program);
  }

  std::unique_ptr<live::Window> window_;
  std::unique_ptr<live::SoundOutput> sound_;
  std::unique_ptr<live::TickThread> ticks_;
  std::string sound_report_ = "none (--no-sound)";  // for --verbose
};

}  // namespace

std::unique_ptr<LiveFrontEnd> OpenGraphicsFrontEnd(const char* program, const LiveOptions& options, Pc& pc,
                                                   const live::LiveHost& host, live::DisplayLostHandler display_lost) {
  live::QuietLibraries();
  auto front_end = std::make_unique<GraphicsFrontEnd>();
  std::string why_not;
  front_end->window_ = live::OpenWindow(pc, options.window, display_lost, &why_not);
  if (!front_end->window_) {
    std::fprintf(stderr, "%s: cannot open a window (%s)\n", program, why_not.c_str());
    if (options.verbose) TellLibraryMessages(program);
    return nullptr;
  }
  if (options.sound) front_end->sound_ = live::OpenSoundOutput(pc, &front_end->sound_report_);
  if (!front_end->sound_) front_end->ticks_ = std::make_unique<live::TickThread>(pc, host);
  return front_end;
}

}  // namespace hosted
