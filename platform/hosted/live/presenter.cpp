/*
 * Draws pictures into an SDL window in two interchangeable ways, one with textures on a renderer
 * and one with the CPU scaler on the window's surface. In both, Draw prepares the frame and Show
 * sends it, so Show must follow Draw. The renderer path clears and composes the whole frame each
 * time, uploading pixels only when they are new. The surface path keeps the last output in place
 * and passes a list of changed rectangles from Draw to Show, so it must notice whenever that old
 * output is lost. A mode other than 320 x 200 graphics leaves the window black.
 */
#include "platform/hosted/live/presenter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace hosted::live {

namespace {

// Measures the time from its making to Stop().
class Stopwatch {
 public:
  int64_t Stop() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// ---- on the graphics card ---------------------------------------------------------------

class GpuPresenter final : public Presenter {
 public:
  GpuPresenter(SDL_Renderer* renderer, Scaling scaling) : renderer_(renderer), scaling_(scaling) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    // A renderer may report 0 when it knows no limit; 4096 is assumed then, so that the clamp in
    // PrepareSharp does not shrink the texture to nothing.
    max_texture_w_ = info.max_texture_width > 0 ? info.max_texture_width : 4096;
    max_texture_h_ = info.max_texture_height > 0 ? info.max_texture_height : 4096;
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                kPictureHeight);
    if (source_) {
      // Nearest, so that the enlargement into the sharp texture repeats pixels with hard edges;
      // smoothing is left to the second copy.
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
      SDL_SetTextureBlendMode(source_, SDL_BLENDMODE_NONE);
    }
  }
  // Only the textures are owned here. They belong to the renderer, which must therefore outlive
  // the presenter.
  ~GpuPresenter() override {
    if (sharp_) SDL_DestroyTexture(sharp_);
    if (source_) SDL_DestroyTexture(source_);
  }

  const char* kind() const override { return "gpu"; }

  void Draw(const ShownPicture& picture, bool fresh) override {
    // A redraw of a picture already uploaded does no pixel work of its own and so reports 0.
    own_work_ns_ = 0;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const Layout layout = LayoutFor(scaling_, out_w, out_h);
    if (picture.mode != ModeGraphics320x200 || layout.view.w <= 0 || !source_) return;
    // The source texture keeps its pixels between calls, so an exposed or resized window is
    // redrawn without another upload.
    if (fresh || !source_filled_) Upload(picture);
    if (!PrepareSharp(layout.factors)) return;
    // The whole multiples, nearest, into the sharp texture; then the sharp texture,
    // filtered, into the picture's place.
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    const SDL_Rect dest{layout.view.x, layout.view.y, layout.view.w, layout.view.h};
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
  }

  void Show() override { SDL_RenderPresent(renderer_); }

  bool ReadBack(std::vector<uint32_t>* argb, int* width, int* height) override {
    SDL_GetRendererOutputSize(renderer_, width, height);
    argb->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
    return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb->data(), *width * 4) == 0;
  }

  // The size of the sharp texture, not the picture's place in the window; 0 x 0 until one has been
  // made.
  ViewRect last_view() const override { return {0, 0, sharp_w_, sharp_h_}; }

 private:
  void Upload(const ShownPicture& picture) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) != 0) return;
    // Started after the lock and stopped before the unlock, so that time the driver spends in
    // either is not counted as the program's own.
    const Stopwatch own;
    for (int y = 0; y < kPictureHeight; ++y) {
      // Rows are found by SDL's pitch, which may be wider than 320 * 4 bytes.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
      const uint8_t* src = picture.pixels.data() + y * kPictureWidth;
      for (int x = 0; x < kPictureWidth; ++x) row[x] = picture.colours[src[x]];
    }
    own_work_ns_ = own.Stop();
    SDL_UnlockTexture(source_);
    source_filled_ = true;
  }

  // A render target of the whole multiples' size, filtered when drawn.
  bool PrepareSharp(ScaleFactors factors) {
    // With a limit of 4096, a factor of 13 would ask for 320 * 13 = 4160 columns and gets 4096;
    // the copy from the source stretches to whatever size results.
    const int w = std::min(kPictureWidth * factors.x, max_texture_w_);
    const int h = std::min(kPictureHeight * factors.y, max_texture_h_);
    if (sharp_ && w == sharp_w_ && h == sharp_h_) return true;
    if (sharp_) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    // After a failure the size goes back to 0 along with the null texture, and the next Draw tries
    // again.
    sharp_w_ = sharp_ ? w : 0;
    sharp_h_ = sharp_ ? h : 0;
    if (!sharp_) return false;
    SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(sharp_, SDL_BLENDMODE_NONE);
    return true;
  }

  SDL_Renderer* renderer_;
  Scaling scaling_;
  int max_texture_w_ = 0, max_texture_h_ = 0;
  SDL_Texture* source_ = nullptr;
  bool source_filled_ = false;
  SDL_Texture* sharp_ = nullptr;
  int sharp_w_ = 0, sharp_h_ = 0;
};

// ---- on the CPU, into the window's surface ----------------------------------------------

class SurfacePresenter final : public Presenter {
 public:
  SurfacePresenter(SDL_Window* window, Scaling scaling) : window_(window), scaling_(scaling) {}
  ~SurfacePresenter() override {
    if (staging_) SDL_FreeSurface(staging_);
  }

  const char* kind() const override { return "cpu"; }

  void Draw(const ShownPicture& picture, bool fresh) override {
    const Stopwatch own;
    // Emptied before anything can fail, so that without a surface Show finds nothing to send.
    changed_.clear();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    // A new surface (the window was resized) holds nothing of the last picture.
    const bool whole = !fresh || surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_;
    surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    const Layout layout = LayoutFor(scaling_, surface->w, surface->h);
    const bool graphics = picture.mode == ModeGraphics320x200 && layout.view.w > 0 && layout.view.h > 0;
    // Filling with black also removes the borders or picture of an earlier layout. It wipes the
    // output that the scaler builds on, so the scaler must be told to start afresh, and the whole
    // window is listed as changed.
    if (whole || !graphics || !(layout == layout_)) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      changed_.push_back({0, 0, surface->w, surface->h});
      scaler_.Invalidate();
    }
    layout_ = layout;
    if (!graphics) return;
    scaler_.Resize(layout.view.w, layout.view.h, layout.factors);
    MapColours(picture.colours, surface->format);

    // Straight into the window's surface when its pixels are 32 bits; otherwise into a
    // 32-bit surface of the picture's size, and SDL converts what changed.
    const bool direct = surface->format->BytesPerPixel == 4;
    SDL_Surface* into = direct ? surface : Staging(layout.view.w, layout.view.h);
    if (!into) return;
    // Entries before this index are already in window coordinates; those that Update appends are
    // relative to the picture and still have to be moved.
    const size_t first_changed = changed_.size();
    if (SDL_MUSTLOCK(into) && SDL_LockSurface(into) != 0) return;
    auto* origin = static_cast<uint8_t*>(into->pixels);
    // For a view at (40, 20) and a pitch of 2560 bytes the origin is 20 * 2560 + 40 * 4 = 51,360
    // bytes in.
    if (direct) origin += static_cast<size_t>(layout.view.y) * into->pitch + static_cast<size_t>(layout.view.x) * 4;
    scaler_.Update(picture.pixels.data(), colours_.data(), origin, into->pitch, &changed_);
    // Unlocked before the loop below, since SDL refuses to blit from a locked surface.
    if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
    own_work_ns_ = own.Stop();
    for (size_t i = first_changed; i < changed_.size(); ++i) {
      ViewRect& r = changed_[i];
      if (!direct) {
        SDL_Rect from{r.x, r.y, r.w, r.h};
        SDL_Rect to{r.x + layout.view.x, r.y + layout.view.y, r.w, r.h};
        SDL_BlitSurface(staging_, &from, surface, &to);
      }
      // Moved in place, because Show passes the list on as window coordinates: with the view at
      // (40, 20), a rectangle at (8, 16) becomes (48, 36).
      r.x += layout.view.x;
      r.y += layout.view.y;
    }
  }

  void Show() override {
    // An unchanged picture costs the window system nothing.
    if (changed_.empty()) return;
    rects_.clear();
    for (const ViewRect& r : changed_) rects_.push_back({r.x, r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }

  bool ReadBack(std::vector<uint32_t>* argb, int* width, int* height) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    *width = surface->w;
    *height = surface->h;
    argb->assign(static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h), 0);
    return SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                             SDL_PIXELFORMAT_ARGB8888, argb->data(), surface->w * 4) == 0;
  }

  ViewRect last_view() const override { return layout_.view; }

 private:
  // The picture's colours in the pixel format the scaled pixels are written in.
  void MapColours(const std::array<uint32_t, 256>& argb, const SDL_PixelFormat* format) {
    // Colours stay ARGB when the staging surface is used, as that is its format, and when the
    // window has the same channel positions. Otherwise they are mapped once per palette entry
    // rather than per pixel: 0xFF102030 is split into red 0x10, green 0x20 and blue 0x30.
    const bool same = format->BytesPerPixel != 4 || format->format == SDL_PIXELFORMAT_ARGB8888 ||
                      format->format == SDL_PIXELFORMAT_RGB888;
    for (size_t i = 0; i < argb.size(); ++i) {
      const uint32_t c = argb[i];
      colours_[i] = same ? c
                         : SDL_MapRGB(format, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                      static_cast<uint8_t>(c));
    }
  }

  SDL_Surface* Staging(int w, int h) {
    if (staging_ && (staging_->w != w || staging_->h != h)) {
      SDL_FreeSurface(staging_);
      staging_ = nullptr;
    }
    if (!staging_) {
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (staging_) SDL_SetSurfaceBlendMode(staging_, SDL_BLENDMODE_NONE);
      // A new surface holds none of the earlier output, so the next Update must write all of it.
      scaler_.Invalidate();
    }
    return staging_;
  }

  SDL_Window* window_;
  Scaling scaling_;
  // Kept only to notice a replaced surface; it belongs to the window and is not freed here.
  SDL_Surface* surface_ = nullptr;
  int surface_w_ = 0, surface_h_ = 0;
  SDL_Surface* staging_ = nullptr;
  Layout layout_;
  PictureScaler scaler_;
  std::array<uint32_t, 256> colours_{};
  std::vector<ViewRect> changed_;
  // A member so that its memory can be reused from one Show to the next.
  std::vector<SDL_Rect> rects_;
};

}  // namespace

std::unique_ptr<Presenter> MakeGpuPresenter(SDL_Renderer* renderer, Scaling scaling) {
  return std::make_unique<GpuPresenter>(renderer, scaling);
}

std::unique_ptr<Presenter> MakeSurfacePresenter(SDL_Window* window, Scaling scaling) {
  return std::make_unique<SurfacePresenter>(window, scaling);
}

}  // namespace hosted::live
