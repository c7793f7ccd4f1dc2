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
//   nanoseconds: retrace, start of presenting, drawn, shown; and the nanoseconds of
//   the program's own pixel work), one picture a line;
// - MORV_RUN_SECONDS=N: after N seconds the window types Esc, as a person would.
#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "platform/hosted/live/front_end.h"
#include "platform/hosted/live/graphics_card.h"
#include "platform/hosted/live/sdl_keys.h"
#include "platform/hosted/live/monotonic_clock.h"
#include "platform/hosted/live/presentation.h"
#include "platform/hosted/live/presenter.h"
#include "platform/hosted/live/screenshot_thread.h"
#include "platform/hosted/live/window_icon.h"

namespace hosted::live {

namespace {

constexpr uint16_t kEscKeystroke = 0x011B;
constexpr char kTitle[] = "MORV BBS";
// How long the title tells where a screenshot went.
constexpr int64_t kTitleMessageNs = 4000000000;
// Without pictures (before the first, after the last) the event loop still looks at the
// window this often.
constexpr auto kIdleWait = std::chrono::milliseconds(15);

class SdlWindow final : public Window, public Observer {
 public:
  SdlWindow(Pc& pc, SDL_Window* window, SDL_Renderer* renderer, std::unique_ptr<Presenter> presenter)
      : pc_(pc), window_(window), renderer_(renderer), presenter_(std::move(presenter)) {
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
    presenter_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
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
      shown.palette = picture.palette;
      for (size_t i = 0; i < shown.colours.size(); ++i) shown.colours[i] = DacToArgb(picture.palette[i]);
    }
    exchange_.Publish();
    Wake();
  }

  std::string Describe() const override {
    SDL_RendererInfo info{};
    if (renderer_) SDL_GetRendererInfo(renderer_, &info);
    return std::string("video driver ") + SDL_GetCurrentVideoDriver() + ", picture scaled " +
           (renderer_ ? std::string("on the graphics card (SDL renderer ") + info.name + ")"
                      : std::string("on the CPU into the window's surface"));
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
      for (std::string outcome; screenshots_.TakeOutcome(&outcome);) TellScreenshot(outcome);
      if (title_until_ns_ != 0 && MonotonicNanoseconds() >= title_until_ns_) {
        title_until_ns_ = 0;
        SDL_SetWindowTitle(window_, kTitle);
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
        const KeyAction action = MapSdlKey(key.scancode, ModifiersFrom(key.mod), key.sym);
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
          case KeyAction::kScreenshot:
            if (!event.key.repeat) TakeScreenshot();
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

  // The picture shown now, handed to the screenshot thread; the window goes on at once.
  void TakeScreenshot() {
    const ShownPicture& shown = exchange_.reading();
    if (shown.mode != ModeGraphics320x200) return;
    Picture picture;
    picture.mode = shown.mode;
    picture.pixels = shown.pixels;
    picture.palette = shown.palette;
    std::string why;
    if (!screenshots_.Save(picture, &why)) TellScreenshot("no screenshot: " + why);
  }

  // Where a screenshot went is told in the window's title for a few seconds (and on
  // standard error when that is not the terminal, which shows the text screen), never
  // on the text screen.
  void TellScreenshot(const std::string& message) {
    SDL_SetWindowTitle(window_, (std::string(kTitle) + " - " + message).c_str());
    title_until_ns_ = MonotonicNanoseconds() + kTitleMessageNs;
    if (!isatty(STDERR_FILENO)) std::fprintf(stderr, "adintro: %s\n", message.c_str());
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  // Shows the picture last taken (`fresh`), or the same one again.
  void Present(bool fresh) {
    const int64_t start_ns = MonotonicNanoseconds();
    presenter_->Draw(exchange_.reading(), fresh);
    const int64_t drawn_ns = MonotonicNanoseconds();
    presenter_->Show();
    if (fresh && !frame_log_path_.empty()) {
      frame_log_.push_back(
          {exchange_.reading().retrace_ns, start_ns, drawn_ns, MonotonicNanoseconds(), presenter_->own_work_ns()});
    }
  }

  void WriteFrameLog() {
    if (frame_log_path_.empty()) return;
    FILE* f = std::fopen(frame_log_path_.c_str(), "w");
    if (!f) return;
    SDL_RendererInfo info{};
    if (renderer_) SDL_GetRendererInfo(renderer_, &info);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    const ViewRect scaled = presenter_->last_view();
    std::fprintf(f, "# video %s scaling %s renderer %s window %dx%d scaled %dx%d retraces %llu presented %zu\n",
                 SDL_GetCurrentVideoDriver(), presenter_->kind(), info.name ? info.name : "window-surface", w, h,
                 scaled.w, scaled.h, static_cast<unsigned long long>(retraces_.load()), frame_log_.size());
    std::fprintf(f, "# retrace start drawn presented (monotonic ns), own pixel work (ns)\n");
    for (const FrameTimes& t : frame_log_) {
      std::fprintf(f, "%lld %lld %lld %lld %lld\n", static_cast<long long>(t.retrace), static_cast<long long>(t.start),
                   static_cast<long long>(t.drawn), static_cast<long long>(t.presented), static_cast<long long>(t.own));
    }
    std::fclose(f);
  }

  Pc& pc_;
  SDL_Window* window_;
  bool visible_ = false;
  SDL_Renderer* renderer_;  // none on the CPU path
  std::unique_ptr<Presenter> presenter_;

  ScreenshotThread screenshots_;
  PictureExchange exchange_;
  std::counting_semaphore<1> wake_{0};
  std::atomic<bool> wake_pending_{false};
  std::atomic<uint64_t> retraces_{0};

  int64_t end_at_ns_ = 0;
  int64_t title_until_ns_ = 0;  // the title tells of a screenshot until then
  std::string frame_log_path_;
  // When each shown picture's retrace began, and when its presentation started, was
  // drawn (scaled, or uploaded and drawn by the card) and was shown; and how long the
  // program's own pixel work took.
  struct FrameTimes {
    int64_t retrace, start, drawn, presented, own;
  };
  std::vector<FrameTimes> frame_log_;
};

// Whether the renderer draws through an OpenGL that itself runs on the CPU (as on a
// machine without a graphics driver, or in a virtual X server). Scaling on the CPU into
// the window's surface does the same work for a fraction of the CPU time there.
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

// A renderer that scales on a graphics card, or nullptr when the picture is better
// scaled on the CPU: no such renderer, a software one, or (unless SDL_RENDER_DRIVER
// asks for it by name) an OpenGL that itself runs on the CPU. Where no card can be
// reached, OpenGL is not even loaded.
SDL_Renderer* GraphicsCardRenderer(SDL_Window* window) {
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool chosen = asked && *asked;
  if (chosen && SDL_strcasecmp(asked, "software") == 0) return nullptr;
  if (!chosen && !MayHaveGraphicsCard(window)) return nullptr;
  // No wait for the host's vertical sync: each emulated refresh is shown when it comes.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) return nullptr;
  SDL_RendererInfo info{};
  const bool software = SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  if (software || !SDL_RenderTargetSupported(renderer) || (!chosen && IsSoftwareOpenGl(renderer))) {
    SDL_DestroyRenderer(renderer);
    return nullptr;
  }
  return renderer;
}

}  // namespace

bool ParseWindowSize(const char* text, WindowOptions* options, std::string* why) {
  constexpr long kLargest = 16384;
  char* x = nullptr;
  const long w = std::strtol(text, &x, 10);
  char* end = nullptr;
  const long h = x && (*x == 'x' || *x == 'X') ? std::strtol(x + 1, &end, 10) : 0;
  if (!end || *end != '\0' || !std::isdigit(static_cast<unsigned char>(*text)) || w < kPictureWidth ||
      h < kPictureHeight || w > kLargest || h > kLargest) {
    *why = std::string("--window wants WIDTHxHEIGHT, at least 320x200, not '") + text + "'";
    return false;
  }
  options->width = static_cast<int>(w);
  options->height = static_cast<int>(h);
  return true;
}

bool ParseScaling(const char* text, WindowOptions* options, std::string* why) {
  const std::pair<const char*, Scaling> names[] = {
      {"sharp", Scaling::kSharp}, {"integer", Scaling::kInteger}, {"square", Scaling::kSquare}};
  for (const auto& [name, scaling] : names) {
    if (std::strcmp(text, name) == 0) {
      options->scaling = scaling;
      return true;
    }
  }
  *why = std::string("--scale wants sharp, integer or square, not '") + text + "'";
  return false;
}

namespace {

// The desktop's icon on the window too (X11's _NET_WM_ICON), for desktops that do not
// match the window to the desktop entry. Without it the window still opens.
void SetWindowIcon(SDL_Window* window) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, kWindowIconPng, kWindowIconPngSize)) return;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return;
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                         32, static_cast<int>(PNG_IMAGE_ROW_STRIDE(image)), SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

std::unique_ptr<Window> OpenWindow(Pc& pc, const WindowOptions& options, DisplayLostHandler display_lost,
                                   std::string* why_not) {
  // Ctrl-C, termination and hang-up belong to the program, not to SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is drawn into by us and sent as it is, not through a second,
  // OpenGL renderer (which costs far more when OpenGL is in software too).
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
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                        options.height, flags);
  if (!window) {
    if (why_not) *why_not = std::string("the window could not be made: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  WatchDisplayConnection(window, display_lost);
  SetWindowIcon(window);
  SDL_Renderer* renderer = GraphicsCardRenderer(window);
  if (!renderer && !SDL_GetWindowSurface(window)) {
    // A video driver without surfaces of its own (Wayland's): any renderer that draws,
    // even one that runs on the CPU. (Out of memory, the surface's own reason is told.)
    const std::string no_surface = SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer && !SDL_RenderTargetSupported(renderer)) {
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
    if (!renderer) {
      if (why_not) {
        *why_not = std::string("nothing can draw in the window: ") +
                   (no_surface.find("memory") != std::string::npos ? no_surface : std::string(SDL_GetError()));
      }
      SDL_DestroyWindow(window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
  }
  std::unique_ptr<Presenter> presenter =
      renderer ? MakeGpuPresenter(renderer, options.scaling) : MakeSurfacePresenter(window, options.scaling);
  SDL_SetWindowMinimumSize(window, kPictureWidth, kPictureWidth * kAspectHeight / kAspectWidth);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StopTextInput();  // keys come as key presses; no input method in between
  auto shown = std::make_unique<SdlWindow>(pc, window, renderer, std::move(presenter));
  pc.AddObserver(shown.get());
  return shown;
}

}  // namespace hosted::live
