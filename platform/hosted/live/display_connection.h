// When the window's display goes away under it (its X server ended or was killed), the
// libraries would end the process with a message of their own; the program says in its
// own line what happened instead.
#pragma once
struct SDL_Window;

namespace hosted::live {

// Called once, on the thread that found the connection broken, with what happened in a
// few words; it must end the process and never return.
using DisplayLostHandler = void (*)(const char* what_happened);

// Watches the connection of the window's display (X11's; other video drivers end their
// event loop instead) and calls `lost` when it breaks.
void WatchDisplayConnection(SDL_Window* window, DisplayLostHandler lost);

}  // namespace hosted::live
