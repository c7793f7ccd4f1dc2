#include "platform/hosted/live/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace hosted::live {

namespace {

DisplayLostHandler g_lost = nullptr;
char g_display_name[128] = "";

// Xlib's handler of a fatal I/O error on the connection: Xlib ends the process when it
// returns, so it does not.
int OnConnectionBroken(Display*) {
  char what[200];
  std::snprintf(what, sizeof what, "the window's display went away (the X server %s closed the connection)",
                g_display_name);
  if (g_lost) g_lost(what);
  _exit(1);
}

}  // namespace

void WatchDisplayConnection(SDL_Window* window, DisplayLostHandler lost) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // Through the Xlib that SDL has loaded; the program itself does not link it.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!xlib) return;
  using IoErrorHandler = int (*)(Display*);
  using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
  using DisplayString = char* (*)(Display*);
  const auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  const auto name = reinterpret_cast<DisplayString>(dlsym(xlib, "XDisplayString"));
  if (set) {
    const char* display_name = name ? name(info.info.x11.display) : nullptr;
    std::snprintf(g_display_name, sizeof g_display_name, "%s", display_name ? display_name : "");
    g_lost = lost;
    set(&OnConnectionBroken);
  }
  dlclose(xlib);  // only the reference taken here: SDL keeps the library loaded
}

}  // namespace hosted::live
