// Whether a window could be drawn by a graphics card, told without loading OpenGL.
//
// Loading an OpenGL driver to find out costs more than the whole program: where it runs
// on the CPU (llvmpipe) it starts a thread a core and keeps some 70 MB, it takes half
// the start-up, and under a small address-space limit it fails inside the driver with a
// signal. Only where a card can be reached at all is the driver loaded and asked.
#pragma once
#include <SDL.h>

namespace hosted::live {

// False when OpenGL for this window can only run on the CPU: no graphics device this
// process may open (a DRM node in /dev/dri, NVIDIA's control device), SDL's offscreen or
// dummy driver, or an X server that renders nothing on a card for its clients (one
// across the network, or one without DRI3, DRI2 or NVIDIA's GLX, as Xvfb and VNC's
// servers). True where a card may draw it; the renderer's own name then decides.
bool MayHaveGraphicsCard(SDL_Window* window);

}  // namespace hosted::live
