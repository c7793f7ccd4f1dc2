#include "platform/hosted/virtual_pc.h"

namespace hosted {

namespace {
// Nobody types on the virtual host: a wait for a keystroke gives up after about a minute
// of emulated time.
constexpr int64_t kKeystrokeWaitDots = 70 * 60 * kDotsPerRefresh;
}  // namespace

void VirtualHost::WaitUntil(int64_t dot, SoundTimeline& sound) {
  if (dot > now_) now_ = dot;
  sound.RunSoundTo(SampleAt(now_));
}

bool VirtualHost::KeepWaitingForKeystroke(int64_t waited_dots) {
  return waited_dots <= kKeystrokeWaitDots;
}

void VirtualHost::WriteStandardOutput(const char* text, size_t length) {
  standard_output_.append(text, length);
}

void VirtualHost::WriteStandardError(const char* text, size_t length) {
  standard_error_.append(text, length);
}

}  // namespace hosted
