/*
 * Carries calls from C++ to the JavaScript object Module.page and brings the answers back.
 * Pointers cross as byte addresses in the module's memory, which the script bodies reach through
 * the HEAP views. Sound takes two steps: PagePlay gathers samples in g_queued_samples, and
 * PagePlayQueued hands them over and empties the queue.
 */
#include "platform/web/page_calls.h"

#include <emscripten.h>

#include <vector>

// clang-format off
EM_JS(int, morv_page_may_run_to, (double sample), { return Module.page.mayRunTo(sample) ? 1 : 0; });
EM_ASYNC_JS(void, morv_page_wait_for_sample, (double sample), { await Module.page.waitForSample(sample); });
// HEAP16 counts in 16-bit units, so byte address 4096 becomes index 2048. subarray is a view, not
// a copy: it shows these samples only until the queue's memory is used again.
EM_JS(void, morv_page_play, (const int16_t* samples, size_t count), {
  Module.page.play(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(int, morv_page_has_sound, (), { return Module.page.hasSound() ? 1 : 0; });
// Returns the full UTF-8 length even when `capacity` is smaller, and adds no terminator. -1 keeps
// "no text" apart from an empty text, which gives 0.
EM_JS(int, morv_page_seed_text, (char* out, int capacity), {
  const text = Module.page.seedText();
  if (text === null) return -1;
  const bytes = new TextEncoder().encode(text);
  HEAPU8.set(bytes.subarray(0, capacity), out);
  return bytes.length;
});
EM_JS(double, morv_page_time_of_day, (), { return Module.page.timeOfDayHundredths(); });
// subarray stops at the file's end, so an offset at or past it gives 0.
EM_JS(size_t, morv_page_read_program_file, (size_t offset, uint8_t* out, size_t capacity), {
  const bytes = Module.page.programFile().subarray(offset, offset + capacity);
  HEAPU8.set(bytes, out);
  return bytes.length;
});
// The picture goes as a function, so its 64,768 bytes are copied only if the page calls it. A call
// made after frameEnded returns would copy whatever the memory holds by then.
EM_JS(void, morv_page_frame_ended, (uint32_t frame, const uint8_t* pixels, const uint8_t* palette), {
  Module.page.frameEnded(frame, () => ({ pixels: HEAPU8.slice(pixels, pixels + 64000),
                                          palette: HEAPU8.slice(palette, palette + 768) }));
});
EM_JS(void, morv_page_program_ended, (int exit_code), { Module.page.programEnded(exit_code); });
// clang-format on

namespace web {

bool PageMayRunTo(double sample) { return morv_page_may_run_to(sample) != 0; }
void PageWaitForSample(double sample) { morv_page_wait_for_sample(sample); }
namespace {
std::vector<int16_t> g_queued_samples;
}  // namespace

void PagePlay(const int16_t* samples, size_t count) {
  g_queued_samples.insert(g_queued_samples.end(), samples, samples + count);
}
void PagePlayQueued() {
  if (g_queued_samples.empty()) return;
  morv_page_play(g_queued_samples.data(), g_queued_samples.size());
  g_queued_samples.clear();
}
bool PageHasSound() { return morv_page_has_sound() != 0; }
std::optional<std::string> PageSeedText() {
  // With capacity 0 nothing is copied; this call only asks for the length to allocate.
  const int length = morv_page_seed_text(nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string text(static_cast<size_t>(length), '\0');
  morv_page_seed_text(text.data(), length);
  return text;
}
uint32_t PageTimeOfDayHundredths() { return static_cast<uint32_t>(morv_page_time_of_day()); }
size_t PageReadProgramFile(size_t offset, uint8_t* out, size_t capacity) {
  return morv_page_read_program_file(offset, out, capacity);
}
void PageFrameEnded(uint32_t frame, const uint8_t* pixels, const uint8_t* palette) {
  morv_page_frame_ended(frame, pixels, palette);
}
void PageProgramEnded(int exit_code) { morv_page_program_ended(exit_code); }
double PageNowMilliseconds() { return emscripten_get_now(); }

}  // namespace web
