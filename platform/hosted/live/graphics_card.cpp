#include "platform/hosted/live/graphics_card.h"

#include <SDL_syswm.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace hosted::live {

namespace {

bool Opens(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A DRM device (a render node, or a card's primary node) or NVIDIA's control device
// that this process may open: without one, no OpenGL driver can reach a card.
bool GraphicsDeviceOpens() {
  if (Opens("/dev/nvidiactl")) return true;
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0 && std::strncmp(entry->d_name, "card", 4) != 0) continue;
    const std::string path = std::string("/dev/dri/") + entry->d_name;
    if (Opens(path.c_str())) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}

// Whether DISPLAY names a server on another machine (host:display), whose OpenGL for us
// is drawn by no card of ours.
bool DisplayIsRemote() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || display[0] == '/' || display[0] == ':') return false;
  return std::strncmp(display, "unix:", 5) != 0;
}

// Whether the X server lets its clients draw on a card directly: its DRI3 or DRI2
// extension (Mesa's drivers), or NVIDIA's own GLX. Asked through the Xlib that SDL has
// already loaded; the program itself does not link it.
bool XServerDrawsOnACard(Display* display) {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!xlib) return false;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  const auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
  bool found = false;
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    if (query && query(display, name, &opcode, &event, &error)) {
      found = true;
      break;
    }
  }
  dlclose(xlib);  // only the reference taken here: SDL keeps the library loaded
  return found;
}

}  // namespace

bool MayHaveGraphicsCard(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return false;
  if (!GraphicsDeviceOpens()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    return !DisplayIsRemote() && XServerDrawsOnACard(info.info.x11.display);
  }
  return true;  // Wayland's compositors and KMS draw on the card itself
}

}  // namespace hosted::live
