/*
 * Ties the machine's time to the page's clock and serves the program's time of day, console output
 * and file check. Emulated time moves only in WaitUntil, which yields while the page does not
 * allow the new time, then runs the sound up to it and sends the queued samples.
 */
#include "platform/web/web_host.h"

#include "platform/hosted/devices/sound_timeline.h"
#include "platform/hosted/front/seed_text.h"
#include "platform/program_digest.h"
#include "platform/web/page_calls.h"

namespace web {

WebHost::WebHost() : resumed_ms_(PageNowMilliseconds()) {
  if (const std::optional<std::string> text = PageSeedText()) seed_ = hosted::ParseSeed(*text);
}

void WebHost::WaitUntil(int64_t dot, hosted::SoundTimeline& sound) {
  const double entered_ms = PageNowMilliseconds();
  times_.program_ms += entered_ms - resumed_ms_;
  // A time already past leaves now_ alone, so the clock never runs back.
  if (dot > now_) now_ = dot;
  const uint64_t sample = hosted::SampleAt(now_);
  if (!PageMayRunTo(static_cast<double>(sample))) {
    ++times_.waits;
    PageWaitForSample(static_cast<double>(sample));
  }
  // Time spent yielding falls between the two measurements and counts in neither.
  const double sound_from_ms = PageNowMilliseconds();
  sound.RunSoundTo(sample);
  PagePlayQueued();
  resumed_ms_ = PageNowMilliseconds();
  times_.sound_ms += resumed_ms_ - sound_from_ms;
}

// The test is for presence, so a seed of 0 still counts as given.
uint32_t WebHost::TimeOfDayHundredths() { return seed_ ? *seed_ : PageTimeOfDayHundredths(); }

void WebHost::WriteStandardOutput(const char* text, size_t length) {
  if (console_) console_->Write(text, length);
}

void WebHost::WriteStandardError(const char* text, size_t length) { WriteStandardOutput(text, length); }

ProgramFileCheck WebHost::CheckProgramFile(std::string* why) {
  DigestScanner scanner;
  uint8_t chunk[4096];
  size_t offset = 0;
  // The scanner keeps its state between chunks, so a marker split across two is still found.
  while (const size_t got = PageReadProgramFile(offset, chunk, sizeof chunk)) {
    scanner.Feed(chunk, static_cast<uint32_t>(got));
    offset += got;
  }
  if (offset == 0) {
    *why = "the page holds no copy of the program's file";
    return ProgramFileUncheckable;
  }
  return scanner.markers_found() == 1 && scanner.Crc() == DigestScanner::StoredCrc() ? ProgramFileUnchanged
                                                                                      : ProgramFileAltered;
}

}  // namespace web
