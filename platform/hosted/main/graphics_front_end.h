// The front end of a graphics program run live: the SDL2 window and the sound device.
#pragma once
#include <memory>

#include "platform/hosted/main/live_main.h"

namespace hosted {

// Opens the window for the PC, then the sound device unless the options say no sound;
// without one the timer tick gets a thread of its own. nullptr, with one line on
// standard error (and, with --verbose, the libraries' messages),
// when no window can be opened.
std::unique_ptr<LiveFrontEnd> OpenGraphicsFrontEnd(const char* program, const LiveOptions& options, Pc& pc,
                                                   const live::LiveHost& host, live::DisplayLostHandler display_lost);

}  // namespace hosted
