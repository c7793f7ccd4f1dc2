// The libraries' own messages, kept instead of written: the terminal is the emulated
// text screen, and nothing but the program's output may appear there.
//
// SDL logs through an output function of ours. ALSA, which SDL loads for its ALSA
// driver, writes its errors ("ALSA lib pcm.c:... Unknown PCM default") to standard
// error unless an error handler is set, and so does libwayland, which SDL loads for its
// Wayland driver ("XDG_RUNTIME_DIR is invalid or not set"); each handler is set in the
// same library that SDL loads later (a library is loaded once per process). The
// messages are told with --verbose.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hosted/live/front_end.h"

namespace hosted::live {

namespace {

std::mutex messages_lock;
std::vector<std::string> messages;

void Keep(std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  const std::lock_guard<std::mutex> hold(messages_lock);
  if (messages.size() < 200) messages.push_back(std::move(message));
}

void SDLCALL SdlLog(void*, int, SDL_LogPriority, const char* message) { Keep(std::string("SDL: ") + message); }

// ALSA's error handler: snd_lib_error_handler_t.
void AlsaError(const char* file, int line, const char* function, int, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Keep(std::string("ALSA: ") + file + ":" + std::to_string(line) + " (" + function + ") " + text);
}

// libwayland's log handler: wl_log_func_t.
void WaylandLog(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  Keep(std::string("Wayland: ") + text);
}

// Whether SDL will try its Wayland driver: named in SDL_VIDEODRIVER, or in a Wayland
// session when no driver is named.
bool WaylandMayBeTried() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return std::strstr(asked, "wayland") != nullptr;
  const char* session = std::getenv("WAYLAND_DISPLAY");
  return session && *session;
}

}  // namespace

void QuietLibraries() {
  SDL_LogSetOutputFunction(&SdlLog, nullptr);
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  // Kept loaded for the life of the process, as SDL keeps it.
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&AlsaError);
  }
  if (!WaylandMayBeTried()) return;
  using LogHandler = void (*)(const char*, va_list);
  using SetLogHandler = void (*)(LogHandler);
  if (void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL)) {
    if (auto set = reinterpret_cast<SetLogHandler>(dlsym(wayland, "wl_log_set_handler_client"))) set(&WaylandLog);
  }
}

std::vector<std::string> LibraryMessages() {
  const std::lock_guard<std::mutex> hold(messages_lock);
  return messages;
}

}  // namespace hosted::live
