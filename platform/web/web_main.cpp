// adintro as a web page: the intro on the hosted PC with the web host, and what the
// page's script calls (keys, the screen's layout and pixels, the timings).
#include <emscripten.h>

#include <memory>

#include "adintro/intro_run.h"
#include "platform/hosted/front/key_map.h"
#include "platform/hosted/front/seed_text.h"
#include "platform/hosted/front/picture_layout.h"
#include "platform/hosted/opl2/opl2_chip.h"
#include "platform/hosted/pc.h"
#include "platform/web/page_calls.h"
#include "platform/web/page_screen.h"
#include "platform/web/web_host.h"

namespace {

struct Page {
  web::WebHost host;
  hosted::Pc pc{host, {}};
  web::PageScreen screen{pc};
};
Page* g_page = nullptr;

// The modifier bits that the page passes with a key.
enum ModifierBit : int { kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8, kNumLock = 16 };

}  // namespace

extern "C" {

// A key pressed in the page, by its place (USB HID usage), the modifier bits and the
// letter the browser's layout gives it (0: none). Returns what it did (KeyAction::Kind).
EMSCRIPTEN_KEEPALIVE int morv_key(int place, int modifiers, int layout_letter) {
  const hosted::KeyModifiers m{(modifiers & kShift) != 0, (modifiers & kCtrl) != 0, (modifiers & kAlt) != 0,
                               (modifiers & kCapsLock) != 0, (modifiers & kNumLock) != 0};
  const hosted::KeyAction action =
      hosted::MapKey(static_cast<hosted::KeyPlace>(place), m, static_cast<char>(layout_letter));
  if (g_page && action.kind == hosted::KeyAction::kKeystroke) g_page->pc.keyboard().Push(action.keystroke);
  if (g_page && action.kind == hosted::KeyAction::kCtrlBreak) g_page->pc.keyboard().CtrlBreak();
  return action.kind;
}

// The screen as it is now (web::ScreenImage), drawn again if it changed, with the rows
// that changed since the image of the call before: the page uploads every new serial.
EMSCRIPTEN_KEEPALIVE const web::ScreenImage* morv_screen() {
  static const web::ScreenImage kNone;
  return g_page ? &g_page->screen.Image() : &kNone;
}

// Where an image of `image_w` x `image_h` goes in a canvas of `w` x `h` device pixels,
// sharp as in the window: x, y, width, height of its 4:3 rectangle, then the whole
// multiples that its pixels are repeated by before the smooth last step.
EMSCRIPTEN_KEEPALIVE const int* morv_layout(int w, int h, int image_w, int image_h) {
  static int layout[6];
  const hosted::ViewRect view = hosted::LetterboxRect(w, h);
  const hosted::ScaleFactors factors = hosted::NearestIntegerFactors(view, image_w, image_h);
  const int values[6] = {view.x, view.y, view.w, view.h, factors.x, factors.y};
  for (int i = 0; i < 6; ++i) layout[i] = values[i];
  return layout;
}

// The timings so far: the program's own milliseconds, the sound's, the waits that
// yielded, the emulated retraces, the frames.
EMSCRIPTEN_KEEPALIVE const double* morv_times() {
  static double times[5];
  if (g_page) {
    const web::HostTimes& t = g_page->host.times();
    const double values[5] = {t.program_ms, t.sound_ms, t.waits, static_cast<double>(g_page->screen.retraces()),
                              static_cast<double>(g_page->screen.frames())};
    for (int i = 0; i < 5; ++i) times[i] = values[i];
  }
  return times;
}

// The page's seed as the program takes it: the time of day it stands for, -1 when the
// page gives a seed that is refused, -2 when it gives none.
EMSCRIPTEN_KEEPALIVE int32_t morv_seed() {
  const std::optional<std::string> text = web::PageSeedText();
  if (!text) return -2;
  const std::optional<uint32_t> seed = hosted::ParseSeed(*text);
  return seed ? static_cast<int32_t>(*seed) : -1;
}

// Row `row` of the text screen as code page 437 bytes, trailing spaces removed.
EMSCRIPTEN_KEEPALIVE const char* morv_text_row(int row) {
  static char text[81];
  text[0] = '\0';
  if (!g_page || row < 0 || row >= g_page->pc.text().rows()) return text;
  const std::string s = g_page->pc.text().Row(static_cast<uint8_t>(row));
  s.copy(text, sizeof text - 1);
  text[s.size() < sizeof text ? s.size() : sizeof text - 1] = '\0';
  return text;
}

}  // extern "C"

// The machine lives as long as the module's instance: after the program the page still
// shows its text screen, and a new run is a new instance.
int main() {
  Page* page = g_page = new Page();
  page->host.ShowConsoleOn(&page->pc.text());
  page->pc.AddObserver(&page->screen);
  if (web::PageHasSound()) page->pc.InsertSoundChip(std::make_unique<hosted::Opl2Chip>());
  const int exit_code = hosted::RunProgram(page->pc, IntroMain);
  web::PageProgramEnded(exit_code);
  return exit_code;
}
