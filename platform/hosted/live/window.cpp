// The window: an SDL window that shows each emulated refresh as it happens and turns key
// presses into BIOS keystrokes.
//
// The program's thread hands every picture over at the start of a vertical retrace and
// goes on at once; the main thread converts and presents it. A present that blocks
// (a slow X server, a compositor) only makes the window drop pictures; the emulated
// clock never waits for it.
//
// Two opt-in environment variables serve the benchmark:
// - MORV_FRAME_LOG=FILE: at the end, the times of every picture shown (monotonic
//   nanoseconds: retrace, start of presenting, texture filled, copied, presented), one
//   picture a line;
// - MORV_RUN_SECONDS=N: after N seconds the window types Esc, as a person would.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "platform/hosted/live/front_end.h"
#include "platform/hosted/live/key_map.h"
#include "platform/hosted/live/monotonic_clock.h"
#include "platform/hosted/live/presentation.h"

namespace hosted::live {

namespace {

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;
constexpr uint16_t kEscKeystroke = 0x011B;
// Without pictures (before the first, after the last) the event loop still looks at the
// window this often.
constexpr auto kIdleWait = std::chrono::milliseconds(15);

class SdlWindow final : public Window, public Observer {
 public:
  SdlWindow(Pc& pc, SDL_Window* window, SDL_Renderer* renderer)
      : pc_(pc), window_(window), renderer_(renderer) {
    if (const char* path = std::getenv("MORV_FRAME_LOG"); path && *path) {
      frame_log_path_ = path;
      frame_log_.reserve(1 << 16);
    }
    if (const char* seconds = std::getenv("MORV_RUN_SECONDS"); seconds && *seconds) {
      const double s = std::atof(seconds);
      if (s > 0) end_at_ns_ = MonotonicNanoseconds() + static_cast<int64_t>(s * 1e9);
    }
    Present(false);
  }

  ~SdlWindow() override {
    WriteFrameLog();
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // ---- the program's thread -----------------------------------------------------------

  void OnModeSet(uint8_t mode) override {
    // The mode set clears the screen: black until the next retrace shows the picture.
    ShownPicture& shown = exchange_.writing();
    shown.mode = mode;
    shown.retrace_ns = MonotonicNanoseconds();
    shown.pixels.fill(0);
    shown.colours.fill(0xFF000000u);
    exchange_.Publish();
    Wake();
  }

  void OnRetrace(const Picture& picture) override {
    const int64_t now = MonotonicNanoseconds();
    retraces_.fetch_add(1, std::memory_order_relaxed);
    ShownPicture& shown = exchange_.writing();
    shown.mode = picture.mode;
    shown.retrace_ns = now;
    if (picture.mode == ModeGraphics320x200) {
      shown.pixels = picture.pixels;
      for (size_t i = 0; i < shown.colours.size(); ++i) shown.colours[i] = DacToArgb(picture.palette[i]);
    }
    exchange_.Publish();
    Wake();
  }

  // ---- the main thread ----------------------------------------------------------------

  void RunEventLoop(const std::atomic<bool>& done) override {
    while (!done.load()) {
      if (wake_.try_acquire_for(kIdleWait)) wake_pending_.store(false);
      SDL_Event event;
      while (SDL_PollEvent(&event)) Handle(event);
      if (exchange_.Take()) {
        // The window shows itself with the first graphics picture, so a program that
        // ends before it switches the display never opens one on the screen.
        if (!visible_ && exchange_.reading().mode == ModeGraphics320x200) {
          SDL_ShowWindow(window_);
          visible_ = true;
        }
        Present(true);
      }
      if (end_at_ns_ != 0 && MonotonicNanoseconds() >= end_at_ns_) {
        end_at_ns_ = 0;
        pc_.keyboard().Push(kEscKeystroke);
      }
    }
  }

 private:
  // Wakes the event loop; at most one wake-up is ever outstanding.
  void Wake() {
    if (!wake_pending_.exchange(true)) wake_.release();
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        const KeyAction action = MapKey(key.scancode, ModifiersFrom(key.mod), key.sym);
        switch (action.kind) {
          case KeyAction::kKeystroke:
            pc_.keyboard().Push(action.keystroke);  // held keys repeat, as the keyboard does
            break;
          case KeyAction::kCtrlBreak:
            pc_.keyboard().CtrlBreak();
            break;
          case KeyAction::kToggleFullScreen:
            if (!event.key.repeat) ToggleFullScreen();
            break;
          case KeyAction::kNothing:
            break;
        }
        break;
      }
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            // Closing the window ends the intro as a key press does.
            pc_.keyboard().Push(kEscKeystroke);
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_EXPOSED:
            Present(false);
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  // Shows the picture last taken: scaled on the CPU into the texture and uploaded once
  // when it is new (or the texture had to be remade), then one plain copy into the 4:3
  // rectangle. (SDL's own filtered scaling in the copy costs a software renderer about
  // three times as much as this scaling and copy together.)
  void Present(bool fresh) {
    const int64_t start_ns = MonotonicNanoseconds();
    int64_t filled_ns = start_ns;
    const ShownPicture& shown = exchange_.reading();
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const ViewRect view = LetterboxRect(out_w, out_h);
    const bool graphics = shown.mode == ModeGraphics320x200 && view.w > 0 && view.h > 0;
    const bool bars = view.w != out_w || view.h != out_h;
    if (!graphics || bars) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
    if (graphics && PrepareTexture(view.w, view.h)) {
      if (fresh || !texture_filled_) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
          scaler_.Scale(shown.pixels.data(), shown.colours.data(), pixels, pitch);
          SDL_UnlockTexture(texture_);
          texture_filled_ = true;
        }
      }
      filled_ns = MonotonicNanoseconds();
      const SDL_Rect dest{view.x, view.y, view.w, view.h};
      SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
      SDL_RenderFlush(renderer_);
    }
    const int64_t copied_ns = MonotonicNanoseconds();
    SDL_RenderPresent(renderer_);
    if (fresh && !frame_log_path_.empty()) {
      frame_log_.push_back({shown.retrace_ns, start_ns, filled_ns, copied_ns, MonotonicNanoseconds()});
    }
  }

  // A texture of the rectangle's own size: the picture is scaled into it on the CPU, so
  // the copy to the window is a plain one on every renderer.
  bool PrepareTexture(int width, int height) {
    if (texture_ && width == scaler_.width() && height == scaler_.height()) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    // The pixels are 0xFFRRGGBB: the same bytes serve as ARGB8888 and as XRGB8888
    // (SDL's RGB888). The window's own format spares a software renderer a conversion.
    const Uint32 format =
        SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    texture_filled_ = false;
    if (!texture_) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);  // a plain copy, no alpha blending
    scaler_.Resize(width, height);
    return true;
  }

  void WriteFrameLog() {
    if (frame_log_path_.empty()) return;
    FILE* f = std::fopen(frame_log_path_.c_str(), "w");
    if (!f) return;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    std::fprintf(f, "# video %s renderer %s texture %dx%d retraces %llu presented %zu\n",
                 SDL_GetCurrentVideoDriver(), info.name ? info.name : "?", scaler_.width(), scaler_.height(),
                 static_cast<unsigned long long>(retraces_.load()), frame_log_.size());
    std::fprintf(f, "# retrace start filled copied presented (monotonic ns)\n");
    for (const FrameTimes& t : frame_log_) {
      std::fprintf(f, "%lld %lld %lld %lld %lld\n", static_cast<long long>(t.retrace), static_cast<long long>(t.start),
                   static_cast<long long>(t.filled), static_cast<long long>(t.copied),
                   static_cast<long long>(t.presented));
    }
    std::fclose(f);
  }

  Pc& pc_;
  SDL_Window* window_;
  bool visible_ = false;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  PictureScaler scaler_;
  bool texture_filled_ = false;

  PictureExchange exchange_;
  std::counting_semaphore<1> wake_{0};
  std::atomic<bool> wake_pending_{false};
  std::atomic<uint64_t> retraces_{0};

  int64_t end_at_ns_ = 0;
  std::string frame_log_path_;
  // When each shown picture's retrace began, and when its presentation started, had
  // its texture filled, had it copied to the window and was presented.
  struct FrameTimes {
    int64_t retrace, start, filled, copied, presented;
  };
  std::vector<FrameTimes> frame_log_;
};

// Whether the renderer draws through an OpenGL that itself runs on the CPU (as on a
// machine without a graphics driver, or in a virtual X server). SDL's own software
// renderer does the same work for a fraction of the CPU time there.
bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (!name) return false;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, software)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Window> OpenWindow(Pc& pc, std::string* why_not) {
  // Ctrl-C, termination and hang-up belong to the program, not to SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // When the picture is drawn in software, it goes to the window as it is, not through a
  // second, OpenGL renderer (which costs far more when OpenGL is in software too).
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // Unless a video driver is asked for by name, only drivers that show a window on a
  // screen will do: SDL would otherwise fall back on its offscreen driver and run the
  // intro where nobody sees it. Wayland is tried only in a Wayland session.
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool chosen = asked && *asked;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool in_wayland = wayland && *wayland;
  if (!chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, in_wayland ? "wayland,x11,kmsdrm" : "x11,kmsdrm");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why_not) {
      const char* x = std::getenv("DISPLAY");
      if (chosen || in_wayland) {
        *why_not = std::string("no display: ") + SDL_GetError();
      } else if (x && *x) {
        *why_not = std::string("no display: the X display ") + x + " cannot be opened";
      } else {
        *why_not = "no display: DISPLAY is not set";
      }
    }
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow("MORV BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDefaultWidth,
                                        kDefaultHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window) {
    if (why_not) *why_not = std::string("the window could not be made: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // No wait for the host's vertical sync: each emulated refresh is shown when it comes.
  // (An explicit choice in SDL_RENDER_DRIVER is left as it is.)
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && IsSoftwareOpenGl(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    if (why_not) *why_not = std::string("nothing can draw in the window: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kPictureWidth, kPictureWidth * kAspectHeight / kAspectWidth);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StopTextInput();  // keys come as key presses; no input method in between
  auto shown = std::make_unique<SdlWindow>(pc, window, renderer);
  pc.AddObserver(shown.get());
  return shown;
}

}  // namespace hosted::live
