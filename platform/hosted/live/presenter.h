// The two ways a picture reaches the window.
//
// - On a graphics card (a hardware SDL renderer): the 320 x 200 picture is uploaded once
//   a refresh, the card repeats each pixel by the whole factors into a texture of its
//   own (nearest), and draws that texture filtered (linear) into the picture's place.
//   The program's CPU time does not depend on the window's size.
// - Where drawing is done in software anyway (a virtual X server, the offscreen driver,
//   an OpenGL that runs on the CPU): the picture is scaled on the CPU straight into the
//   window's own surface, only where it changed, and only those rectangles are sent.
//
// Both draw the same picture: whole multiples first, then the smooth last step.
#pragma once
#include <SDL.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "platform/hosted/live/presentation.h"

namespace hosted::live {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // "gpu" or "cpu", for the frame log and --verbose.
  virtual const char* kind() const = 0;
  // Draws the picture into the window's back buffer. `fresh`: a picture not drawn
  // before; otherwise (the window was exposed or resized) everything is drawn again.
  virtual void Draw(const ShownPicture& picture, bool fresh) = 0;
  // Shows what Draw drew.
  virtual void Show() = 0;
  // What Draw drew, as ARGB pixels of the window's size (tests).
  virtual bool ReadBack(std::vector<uint32_t>* argb, int* width, int* height) = 0;
  // The size of the texture or surface the picture was last scaled into.
  virtual ViewRect last_view() const = 0;
  // How long the last Draw spent on the program's own pixel work: on the card's path
  // the picture's colours for the upload, on the CPU's the scaling (the rest is the
  // renderer's or the window system's).
  int64_t own_work_ns() const { return own_work_ns_; }

 protected:
  int64_t own_work_ns_ = 0;
};

// A presenter on an accelerated renderer that supports render targets.
std::unique_ptr<Presenter> MakeGpuPresenter(SDL_Renderer* renderer, Scaling scaling);
// A presenter on the window's own surface (the window must have no renderer).
std::unique_ptr<Presenter> MakeSurfacePresenter(SDL_Window* window, Scaling scaling);

}  // namespace hosted::live
