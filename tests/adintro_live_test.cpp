// The live front end: SDL's keys, the picture's way to the window, and the real program
// in a real X server (Xvfb) on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adintro/dial_in.h"
#include "platform/hosted/live/sdl_keys.h"
#include "platform/hosted/live/presentation.h"
#include "platform/hosted/live/presenter.h"
#include "platform/hosted/live/terminal_keys.h"
#include "support/child_process.h"
#include "support/shell.h"

namespace hosted::live {
namespace {

using test_support::OnPath;

// ---- keys -------------------------------------------------------------------------------
// The key map itself is the front ends' (front_end_test.cpp); here, SDL's side of it.

TEST(SdlKeysTest, ScancodesArePlacesAndTheLayoutsLetterCounts) {
  KeyModifiers ctrl;
  ctrl.ctrl = true;
  KeyModifiers num_lock;
  num_lock.num_lock = true;
  EXPECT_EQ(MapSdlKey(SDL_SCANCODE_KP_8, num_lock), MapKey(KeyPlace::kKeypad8, num_lock));
  EXPECT_EQ(MapSdlKey(SDL_SCANCODE_F12, {}), MapKey(KeyPlace::kF12, {}));
  EXPECT_EQ(MapSdlKey(SDL_SCANCODE_I, ctrl, SDLK_c).kind, KeyAction::kCtrlBreak);
  EXPECT_EQ(MapSdlKey(SDL_SCANCODE_I, ctrl, SDLK_i), (KeyAction{KeyAction::kKeystroke, 0x1709}));
  EXPECT_EQ(MapSdlKey(SDL_SCANCODE_I, ctrl, SDLK_F1), (KeyAction{KeyAction::kKeystroke, 0x1709}));  // no letter
}

TEST(SdlKeysTest, ModifiersFromSdlState) {
  const KeyModifiers right = ModifiersFrom(KMOD_RSHIFT | KMOD_RCTRL | KMOD_RALT);
  EXPECT_TRUE(right.shift && right.ctrl && right.alt);
  EXPECT_FALSE(right.caps_lock || right.num_lock);
  const KeyModifiers locks = ModifiersFrom(KMOD_CAPS | KMOD_NUM);
  EXPECT_TRUE(locks.caps_lock && locks.num_lock);
  EXPECT_FALSE(locks.shift || locks.ctrl || locks.alt);
  EXPECT_TRUE(ModifiersFrom(KMOD_MODE).alt);  // AltGr
}

// ---- the picture ------------------------------------------------------------------------

// What the scaler must give: the picture with each pixel repeated by the whole factors,
// then resampled linearly (pixel centres aligned, edges clamped) to the size, per channel.
uint32_t ReferencePixel(const std::vector<uint8_t>& pixels, const std::array<uint32_t, 256>& colours, int w, int h,
                        int x, int y) {
  const ScaleFactors f = NearestIntegerFactors({0, 0, w, h});
  const int ew = 320 * f.x, eh = 200 * f.y;
  auto expanded = [&](int ex, int ey) {
    ex = std::clamp(ex, 0, ew - 1);
    ey = std::clamp(ey, 0, eh - 1);
    return colours[pixels[static_cast<size_t>(ey / f.y) * 320 + ex / f.x]];
  };
  const double u = (x + 0.5) * ew / w - 0.5, v = (y + 0.5) * eh / h - 0.5;
  const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
  const double tu = u - u0, tv = v - v0;
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    auto c = [&](int ex, int ey) { return static_cast<double>((expanded(ex, ey) >> shift) & 0xFF); };
    const double top = c(u0, v0) * (1 - tu) + c(u0 + 1, v0) * tu;
    const double bottom = c(u0, v0 + 1) * (1 - tu) + c(u0 + 1, v0 + 1) * tu;
    result |= static_cast<uint32_t>(std::lround(top * (1 - tv) + bottom * tv)) << shift;
  }
  return result;
}

TEST(PresentationTest, ScalingIsSharpWholeMultiplesThenASmoothLastStep) {
  std::vector<uint8_t> pixels(64000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 320 * 13);
  std::array<uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305 + (i & 1) * 0xFF0000);
  const std::pair<int, int> sizes[] = {{960, 720}, {1440, 1080}, {800, 600}, {333, 250}, {320, 240}, {1024, 768}};
  for (const auto& [w, h] : sizes) {
    PictureScaler scaler;
    scaler.Resize(w, h, NearestIntegerFactors({0, 0, w, h}));
    const int pitch = (w + 7) * 4;  // rows with room after them, as a texture may have
    std::vector<uint32_t> out(static_cast<size_t>(pitch / 4) * h, 0xDEADBEEF);
    scaler.Scale(pixels.data(), colours.data(), out.data(), pitch);
    int off = 0, padding = 0, worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t got = out[static_cast<size_t>(y) * (pitch / 4) + x];
        const uint32_t want = ReferencePixel(pixels, colours, w, h, x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          const int d = std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
          worst = std::max(worst, d);
          if (d > 2) ++off;  // 8-bit weights, two roundings
        }
      }
      for (int x = w; x < pitch / 4; ++x) padding += out[static_cast<size_t>(y) * (pitch / 4) + x] != 0xDEADBEEF;
    }
    EXPECT_EQ(off, 0) << w << "x" << h << ": worst channel difference " << worst;
    EXPECT_EQ(padding, 0) << w << "x" << h;
  }
}

TEST(PresentationTest, WholeMultiplesNeedNoBlending) {
  // 640 x 400 is 2 x 2 exactly: every output pixel is one source pixel.
  std::vector<uint8_t> pixels(64000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
  std::array<uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507);
  PictureScaler scaler;
  scaler.Resize(640, 400, {2, 2});
  std::vector<uint32_t> out(640 * 400);
  scaler.Scale(pixels.data(), colours.data(), out.data(), 640 * 4);
  int wrong = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x)
      wrong += out[static_cast<size_t>(y) * 640 + x] != colours[pixels[(y / 2) * 320 + x / 2]];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PresentationTest, ScalingOnlyWhatChangedGivesTheWholeScaling) {
  // A picture scaled whole, then changed in a few places (a pixel at a piece's edge, a
  // row at a band's edge, the corners) and scaled again by its changes, must equal the
  // changed picture scaled whole; and the changed rectangles must cover every output
  // pixel that differs.
  std::vector<uint8_t> pixels(64000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 320 * 13);
  std::array<uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x070503);
  for (const Layout& layout : {LayoutFor(Scaling::kSharp, 960, 720), LayoutFor(Scaling::kSharp, 1111, 833),
                               LayoutFor(Scaling::kInteger, 960, 720)}) {
    const int w = layout.view.w, h = layout.view.h;
    PictureScaler scaler;
    scaler.Resize(w, h, layout.factors);
    std::vector<uint32_t> updated(static_cast<size_t>(w) * h);
    scaler.Scale(pixels.data(), colours.data(), updated.data(), w * 4);
    const std::vector<uint32_t> before = updated;
    std::vector<uint8_t> changed_pixels = pixels;
    for (const auto& [x, y] :
         std::initializer_list<std::pair<int, int>>{{7, 0}, {8, 0}, {0, 199}, {319, 199}, {160, 100}}) {
      changed_pixels[static_cast<size_t>(y) * 320 + x] ^= 0x55;
    }
    for (int x = 40; x < 120; ++x) changed_pixels[71 * 320 + x] ^= 0x0F;  // the last row of band 8
    std::vector<ViewRect> rects;
    scaler.Update(changed_pixels.data(), colours.data(), updated.data(), w * 4, &rects);
    PictureScaler whole;
    whole.Resize(w, h, layout.factors);
    std::vector<uint32_t> expected(static_cast<size_t>(w) * h);
    whole.Scale(changed_pixels.data(), colours.data(), expected.data(), w * 4);
    int wrong = 0, uncovered = 0, differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        wrong += updated[i] != expected[i];
        if (before[i] == expected[i]) continue;
        ++differing;
        const bool covered = std::any_of(rects.begin(), rects.end(), [&](const ViewRect& r) {
          return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        });
        uncovered += !covered;
      }
    }
    EXPECT_EQ(wrong, 0) << w << "x" << h;
    EXPECT_GT(differing, 0);
    EXPECT_EQ(uncovered, 0) << w << "x" << h;
    int64_t area = 0;
    for (const ViewRect& r : rects) area += static_cast<int64_t>(r.w) * r.h;
    EXPECT_LT(area, static_cast<int64_t>(w) * h / 10) << "far more was sent than changed";
    // Nothing changed: nothing is scaled or sent.
    rects.clear();
    scaler.Update(changed_pixels.data(), colours.data(), updated.data(), w * 4, &rects);
    EXPECT_TRUE(rects.empty());
  }
}

TEST(PresentationTest, ExchangeHandsOverTheNewestPictureOnce) {
  PictureExchange exchange;
  EXPECT_FALSE(exchange.Take());
  for (int64_t n = 1; n <= 5; ++n) {  // the reader falls behind: older pictures are dropped
    exchange.writing().retrace_ns = n;
    exchange.Publish();
  }
  ASSERT_TRUE(exchange.Take());
  EXPECT_EQ(exchange.reading().retrace_ns, 5);
  EXPECT_FALSE(exchange.Take());
  exchange.writing().retrace_ns = 6;
  exchange.Publish();
  ASSERT_TRUE(exchange.Take());
  EXPECT_EQ(exchange.reading().retrace_ns, 6);
}

TEST(PresentationTest, ExchangeAcrossThreadsNeverTearsOrGoesBack) {
  // The writer fills every byte of a picture with its number; the reader must always see
  // one whole picture, and numbers that only go up.
  PictureExchange exchange;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int64_t n = 1; !stop.load(); ++n) {
      ShownPicture& p = exchange.writing();
      p.retrace_ns = n;
      p.pixels.fill(static_cast<uint8_t>(n));
      exchange.Publish();
    }
  });
  int64_t last = 0;
  int torn = 0, backwards = 0, taken = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    if (!exchange.Take()) continue;
    ++taken;
    const ShownPicture& p = exchange.reading();
    const auto mark = static_cast<uint8_t>(p.retrace_ns);
    for (uint8_t b : p.pixels) {
      if (b != mark) {
        ++torn;
        break;
      }
    }
    if (p.retrace_ns <= last) ++backwards;
    last = p.retrace_ns;
  }
  stop.store(true);
  writer.join();
  EXPECT_GT(taken, 10);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
}

// ---- the two presenters --------------------------------------------------------------------

// Whether output coordinate i of `size` lies inside a run of one source pixel's copies:
// the linear filter's two neighbours there (pixel centres aligned, edges clamped) are
// copies of the same source pixel, so no filtering can change its colour.
bool InsideRun(int i, int size, int source, int factor) {
  const int expanded = source * factor;
  const double u = (i + 0.5) * expanded / size - 0.5;
  const int at = static_cast<int>(std::floor(u));
  if (u == at) return true;  // on a pixel's centre: nothing to filter
  return std::clamp(at, 0, expanded - 1) / factor == std::clamp(at + 1, 0, expanded - 1) / factor;
}

TEST(PresenterTest, GraphicsCardAndCpuDrawTheSamePicture) {
  // Both presenters draw one picture, each into a window of the offscreen driver: the
  // card's path through SDL's OpenGL renderer (on this machine a software OpenGL, which
  // filters as a card does), the CPU's into the window's surface; both are read back.
  // Compared: every pixel of the window. Outside the picture both must be black; inside a
  // run of one source pixel's copies both must give its colour exactly; where an output
  // pixel straddles two runs, both blend the same two colours and may differ only by how
  // each rounds: the CPU takes the weight in steps of 1/256 and truncates after each of
  // its two blends (across, then down), the card filters in floating point; at most 3
  // levels a channel. Whole multiples alone (the integer scaling) filter nothing.
  if (const char* asked = std::getenv("SDL_RENDER_DRIVER"); asked && std::strcmp(asked, "opengl") != 0) {
    // (The sanitizer run asks for the software renderer: an OpenGL driver's leaks
    // cannot be told from the program's.)
    GTEST_SKIP() << "SDL_RENDER_DRIVER=" << asked << " asks for no OpenGL";
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ShownPicture picture;
  picture.mode = ModeGraphics320x200;
  uint32_t seed = 12345;
  for (uint8_t& p : picture.pixels) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<uint8_t>(seed >> 24);
  }
  for (int i = 0; i < 256; ++i) {
    picture.colours[static_cast<size_t>(i)] = DacToArgb(
        {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 5) & 63), static_cast<uint8_t>((i * 11 + 7) & 63)});
  }
  struct Case {
    Scaling scaling;
    int w, h;
  };
  const Case cases[] = {{Scaling::kSharp, 960, 720},   {Scaling::kSharp, 1111, 833}, {Scaling::kSharp, 1280, 800},
                        {Scaling::kSquare, 1024, 768}, {Scaling::kInteger, 1000, 700}};
  for (const Case& c : cases) {
    SDL_Window* card_window = SDL_CreateWindow("card", 0, 0, c.w, c.h, SDL_WINDOW_HIDDEN);
    SDL_Window* cpu_window = SDL_CreateWindow("cpu", 0, 0, c.w, c.h, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(card_window && cpu_window) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(card_window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) {
      SDL_DestroyWindow(card_window);
      SDL_DestroyWindow(cpu_window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << "no OpenGL renderer: " << SDL_GetError();
    }
    std::vector<uint32_t> card, cpu;
    int card_w = 0, card_h = 0, cpu_w = 0, cpu_h = 0;
    {
      const auto card_presenter = MakeGpuPresenter(renderer, c.scaling);
      const auto cpu_presenter = MakeSurfacePresenter(cpu_window, c.scaling);
      card_presenter->Draw(picture, true);
      ASSERT_TRUE(card_presenter->ReadBack(&card, &card_w, &card_h)) << SDL_GetError();
      cpu_presenter->Draw(picture, true);
      ASSERT_TRUE(cpu_presenter->ReadBack(&cpu, &cpu_w, &cpu_h)) << SDL_GetError();
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(card_window);
    SDL_DestroyWindow(cpu_window);
    ASSERT_EQ(card_w, c.w);
    ASSERT_EQ(card_h, c.h);
    ASSERT_EQ(cpu_w, c.w);
    ASSERT_EQ(cpu_h, c.h);

    const Layout layout = LayoutFor(c.scaling, c.w, c.h);
    const ViewRect& v = layout.view;
    int outside_wrong = 0, run_wrong = 0, edge_worst = 0, edge_pixels = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const size_t i = static_cast<size_t>(y) * c.w + x;
        const uint32_t a = card[i] | 0xFF000000u, b = cpu[i] | 0xFF000000u;
        if (x < v.x || x >= v.x + v.w || y < v.y || y >= v.y + v.h) {
          outside_wrong += a != 0xFF000000u || b != 0xFF000000u;
          continue;
        }
        const bool inside =
            InsideRun(x - v.x, v.w, 320, layout.factors.x) && InsideRun(y - v.y, v.h, 200, layout.factors.y);
        if (inside) {
          run_wrong += a != b;
          continue;
        }
        ++edge_pixels;
        for (int shift = 0; shift < 24; shift += 8) {
          edge_worst = std::max(
              edge_worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        }
      }
    }
    const std::string what = std::to_string(static_cast<int>(c.scaling)) + " " + std::to_string(c.w) + "x" +
                             std::to_string(c.h);
    EXPECT_EQ(outside_wrong, 0) << what;
    EXPECT_EQ(run_wrong, 0) << what;
    EXPECT_LE(edge_worst, 3) << what;
    if (c.scaling == Scaling::kInteger) {
      EXPECT_EQ(edge_pixels, 0) << what;
    }
    std::printf("%s: %d straddling pixels, worst difference %d\n", what.c_str(), edge_pixels, edge_worst);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- the real program in an X server ------------------------------------------------------

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long the tests wait for anything the program or the X server does (a window to
// appear, a run to end, a title to change) before they take it as never coming. Every
// wait ends as soon as its event comes; this only bounds a wait for one that is lost,
// and is long, as a loaded machine may take seconds for what takes milliseconds alone.
constexpr int kPatienceMs = 120000;

// Waits up to `ms` for a child; kills it when it has not ended by then.
std::optional<int> WaitForExit(pid_t pid, int ms) {
  const int64_t until = NowMs() + ms;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (NowMs() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    usleep(10000);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

// A virtual X server on a display number that it picks itself; stopped on destruction.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const int64_t until = NowMs() + kPatienceMs;
    while (number.find('\n') == std::string::npos && NowMs() < until) {
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty() && number.back() == '\n') display_.append(":").append(number, 0, number.size() - 1);
  }
  ~Xvfb() { Stop(); }
  // Ends the server (a test's own way of making the display go away).
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, 5000)) kill(pid_, SIGKILL);
    pid_ = -1;
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs a shell command with DISPLAY set, for at most `seconds`; its standard output.
std::string Shell(const std::string& display, const std::string& command, int seconds = kPatienceMs / 1000) {
  const std::string full =
      "DISPLAY=" + display + " timeout " + std::to_string(seconds) + " sh -c '" + command + "' 2>/dev/null";
  std::string out;
  test_support::RunShell(full, &out);
  return out;
}

// The terminal's other end while a run's `act` runs: what is written there is typed.
int g_terminal = -1;

struct LiveRun {
  std::optional<int> exit_code;  // empty: it did not end in time
  std::string terminal;          // everything it wrote on its terminal
  bool terminal_unchanged = false;
};

// Runs adintro on a pseudo-terminal with the display and a quiet sound device (unless
// `environment` says otherwise: an empty value unsets a variable), with `arguments`;
// once its window is there, `act` does something to it (with the window id and the
// process). `then_shell_reads`: from a shell that, once adintro has ended, reads for a
// second what is left on the terminal and writes it as "LEFT<...>", as a shell's prompt
// would take it.
LiveRun RunAdintro(const std::string& display, const std::function<void(const std::string&, pid_t)>& act,
                   const std::vector<std::string>& arguments = {},
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   bool then_shell_reads = false) {
  LiveRun run;
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::string adintro = std::string(MORV_BIN_DIR) + "/adintro";
    std::vector<char*> argv{const_cast<char*>("adintro")};
    if (then_shell_reads) {
      argv = {const_cast<char*>("bash"), const_cast<char*>("-c"),
              const_cast<char*>("\"$0\" \"$@\"; code=$?; IFS= read -r -t 1 rest; printf 'LEFT<%s>\\n' \"$rest\"; "
                                "exit $code"),
              adintro.data()};
    }
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(then_shell_reads ? "/bin/bash" : adintro.c_str(), argv.data());
    _exit(127);
  }
  termios before{};
  tcgetattr(master, &before);

  std::mutex lock;
  std::thread reader([&] {
    char buffer[512];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the program and its terminal are gone
      std::lock_guard<std::mutex> hold(lock);
      run.terminal.append(buffer, static_cast<size_t>(n));
    }
  });
  const std::string window = Shell(display, "xdotool search --sync --onlyvisible --name \"^MORV BBS$\" | head -n 1");
  EXPECT_FALSE(window.empty()) << "the window did not appear";
  g_terminal = master;
  if (!window.empty()) act(window.substr(0, window.find('\n')), pid);
  g_terminal = -1;
  // A program that ignored the signal or the key is killed here, and fails on its code.
  run.exit_code = WaitForExit(pid, kPatienceMs);
  termios after{};
  tcgetattr(master, &after);
  run.terminal_unchanged = std::memcmp(&before, &after, sizeof before) == 0;
  reader.join();  // the terminal reads EIO once the program has gone
  close(master);
  return run;
}

// The lines on the terminal, without empty ones and screen-control sequences.
std::vector<std::string> TextLines(const std::string& terminal) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < terminal.size(); ++i) {
    const char c = terminal[i];
    if (c == '\x1b') {  // CSI: ESC [ parameters final-byte
      for (++i; i < terminal.size() && !(terminal[i] >= '@' && terminal[i] <= '~' && terminal[i] != '['); ++i) {
      }
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      continue;
    }
    line += c;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class AdintroLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
  }
  std::unique_ptr<Xvfb> xvfb_;
};

TEST_F(AdintroLiveTest, KeyInTheWindowEndsTheIntroWithTheClosingLines) {
  std::string icon = "Icon (64 x 64)";  // what xprop shows of the window's icon
  const LiveRun run = RunAdintro(xvfb_->display(), [&](const std::string& window, pid_t) {
    if (OnPath("xprop")) icon = Shell(xvfb_->display(), "xprop -id " + window + " _NET_WM_ICON");
    Shell(xvfb_->display(), "xdotool windowfocus --sync " + window + " key a");
  });
  EXPECT_NE(icon.find("Icon (64 x 64)"), std::string::npos) << icon;
  ASSERT_TRUE(run.exit_code.has_value()) << "adintro did not end after the key; terminal:\n" << run.terminal;
  EXPECT_EQ(*run.exit_code, 0) << run.terminal;
  const std::vector<std::string> lines = TextLines(run.terminal);
  ASSERT_GE(lines.size(), 2u) << run.terminal;
  EXPECT_EQ(lines[lines.size() - 2], "  MORV BBS   newest SHARE & FREEWARE");
  EXPECT_EQ(lines.back(), "  Call now : " MORV_DIAL_IN_NUMBER);
  EXPECT_TRUE(run.terminal_unchanged);
}

std::string ReadFile(const std::string& path) {
  std::string content;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

// A home of the test's own, removed at the end.
class TemporaryHome {
 public:
  TemporaryHome() {
    std::string pattern = ::testing::TempDir() + "adintro-home-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TemporaryHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(path_ + "/" + name).parent_path());
    std::FILE* f = std::fopen((path_ + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fputs(content.c_str(), f);
    std::fclose(f);
  }

 private:
  std::string path_;
};

// Presses Print Screen in the window and waits for its title to tell where the picture
// went; the title then.
std::string PressPrintScreen(const std::string& display, const std::string& window) {
  Shell(display, "xdotool windowfocus --sync " + window + " key Print");
  std::string title;
  const int64_t until = NowMs() + kPatienceMs;
  while (title.find("screenshot") == std::string::npos && NowMs() < until) {
    usleep(20000);
    title = Shell(display, "xdotool getwindowname " + window);
  }
  return title;
}

// An indexed 320 x 200 PNG with 256 palette entries: its IHDR and PLTE chunks.
void ExpectIndexedScreenshot(const std::string& path) {
  std::FILE* shot = std::fopen(path.c_str(), "rb");
  ASSERT_NE(shot, nullptr) << path;
  unsigned char head[45] = {};
  EXPECT_EQ(std::fread(head, 1, sizeof head, shot), sizeof head);
  std::fclose(shot);
  EXPECT_EQ(std::memcmp(head + 12, "IHDR", 4), 0);
  EXPECT_EQ((head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19]), 320);
  EXPECT_EQ((head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23]), 200);
  EXPECT_EQ(head[25], 3) << "colour type: palette";
  EXPECT_EQ(std::memcmp(head + 37, "PLTE", 4), 0);
  EXPECT_EQ((head[33] << 24 | head[34] << 16 | head[35] << 8 | head[36]), 768) << "256 entries";
}

// On the PC there was one keyboard: keys typed in the terminal while the window shows
// are the intro's keystrokes (the first ends it), nothing is echoed, and nothing typed is
// left for the shell afterwards; the terminal's settings are as they were.
TEST_F(AdintroLiveTest, KeysTypedInTheTerminalEndTheIntroAndAreNotLeftForTheShell) {
  if (!OnPath("bash")) GTEST_SKIP() << "bash is not installed";
  struct Case {
    const char* what;
    std::string typed;
  };
  const Case cases[] = {{"a command", "xexit\r"}, {"the Up key", "\x1b[A"}, {"Ctrl+Z", "\x1a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& typed = c.typed;
    const LiveRun run = RunAdintro(
        xvfb_->display(),
        [&](const std::string&, pid_t) {
          ASSERT_EQ(write(g_terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        },
        {}, {}, true);
    ASSERT_TRUE(run.exit_code.has_value()) << "the keys did not end the intro; terminal:\n" << run.terminal;
    EXPECT_EQ(*run.exit_code, 0) << run.terminal;
    const std::vector<std::string> lines = TextLines(run.terminal);
    ASSERT_EQ(lines.size(), 3u) << run.terminal;
    EXPECT_EQ(lines[0], "  MORV BBS   newest SHARE & FREEWARE");
    EXPECT_EQ(lines[1], "  Call now : " MORV_DIAL_IN_NUMBER);
    EXPECT_EQ(lines[2], "LEFT<>");
    EXPECT_TRUE(run.terminal_unchanged);
  }
}

TEST(TerminalKeysTest, WhatATerminalSendsGivesTheKeysKeystrokes) {
  struct Case {
    const char* bytes;
    std::vector<uint16_t> keystrokes;
  };
  const Case cases[] = {
      {"xX!", {0x2D78, 0x2D58, 0x0221}},
      {"\r\t\x7f ", {0x1C0D, 0x0F09, 0x0E08, 0x3920}},
      {"\x1a\x1c", {0x2C1A, 0x2B1C}},            // Ctrl+Z, Ctrl+\ (no longer the terminal's)
      {"\x1b", {0x011B}},                        // a lone ESC is the Esc key
      {"\x1b[A\x1b[1;5D\x1bOB", {0x48E0, 0x73E0, 0x50E0}},  // Up, Ctrl+Left, Down
      {"\x1b[3~\x1b[6;2~", {0x53E0, 0x51E0}},      // Delete, Shift+Page Down
      {"\x1bOP\x1b[15~\x1b[24~", {0x3B00, 0x3F00, 0x8600}},  // F1, F5, F12
      {"\x1bx\x1b[Z", {0x2D00, 0x0F00}},           // Alt+X, Shift+Tab
      {"\xc3\xa4", {}},                           // not on a US keyboard
      {"\x1b[99~q", {0x1071}},                     // an unknown sequence gives nothing
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes;
    std::vector<KeyAction> actions;
    const size_t used = DecodeTerminalKeys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true,
                                           &actions);
    EXPECT_EQ(used, bytes.size());
    std::vector<uint16_t> keystrokes;
    for (const KeyAction& a : actions) {
      EXPECT_EQ(a.kind, KeyAction::kKeystroke);
      keystrokes.push_back(a.keystroke);
    }
    EXPECT_EQ(keystrokes, c.keystrokes) << testing::PrintToString(bytes);
  }
  // Ctrl+C typed as a character is Ctrl-Break.
  std::vector<KeyAction> actions;
  const uint8_t ctrl_c = 0x03;
  DecodeTerminalKeys(&ctrl_c, 1, true, &actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, KeyAction::kCtrlBreak);
  // A sequence cut off by the end of a read waits for its rest.
  const std::string start = "a\x1b[1;";
  actions.clear();
  EXPECT_EQ(DecodeTerminalKeys(reinterpret_cast<const uint8_t*>(start.data()), start.size(), false, &actions), 1u);
  EXPECT_EQ(actions.size(), 1u);
  const std::string lone = "\x1b";
  EXPECT_EQ(DecodeTerminalKeys(reinterpret_cast<const uint8_t*>(lone.data()), 1, false, &actions), 0u);
}

TEST_F(AdintroLiveTest, PrintScreenSavesThePictureAndTheIntroGoesOn) {
  // The pictures directory as the desktop names it, in a home of the test's own; a file
  // already there keeps its content.
  const TemporaryHome home;
  ASSERT_FALSE(home.path().empty());
  home.Write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  home.Write("Bilder/adintro-0001.png", "not ours");

  std::string title;
  const LiveRun run = RunAdintro(
      xvfb_->display(),
      [&](const std::string& window, pid_t pid) {
        title = PressPrintScreen(xvfb_->display(), window);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the intro ended at Print Screen";
        Shell(xvfb_->display(), "xdotool windowfocus --sync " + window + " key a");
      },
      {}, {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}});
  ASSERT_TRUE(run.exit_code.has_value());
  EXPECT_EQ(*run.exit_code, 0);
  EXPECT_NE(title.find("saved as " + home.path() + "/Bilder/adintro-0002.png"), std::string::npos) << title;
  // The terminal, the text screen, shows only the program's own lines.
  const std::vector<std::string> lines = TextLines(run.terminal);
  EXPECT_EQ(lines.size(), 2u) << run.terminal;
  EXPECT_EQ(ReadFile(home.path() + "/Bilder/adintro-0001.png"), "not ours");
  ExpectIndexedScreenshot(home.path() + "/Bilder/adintro-0002.png");
}

TEST_F(AdintroLiveTest, PrintScreenWithoutTheDesktopsSettingsSavesIntoPicturesOrHome) {
  for (const bool pictures_exists : {true, false}) {
    SCOPED_TRACE(pictures_exists ? "with ~/Pictures" : "without ~/Pictures");
    const TemporaryHome home;
    ASSERT_FALSE(home.path().empty());
    if (pictures_exists) std::filesystem::create_directory(home.path() + "/Pictures");
    const std::string expected = home.path() + (pictures_exists ? "/Pictures" : "") + "/adintro-0001.png";
    std::string title;
    const LiveRun run = RunAdintro(
        xvfb_->display(),
        [&](const std::string& window, pid_t) {
          title = PressPrintScreen(xvfb_->display(), window);
          Shell(xvfb_->display(), "xdotool windowfocus --sync " + window + " key a");
        },
        {}, {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_PICTURES_DIR", ""}});
    ASSERT_TRUE(run.exit_code.has_value());
    EXPECT_EQ(*run.exit_code, 0);
    EXPECT_NE(title.find("saved as " + expected), std::string::npos) << title;
    ExpectIndexedScreenshot(expected);
  }
}

// The user's directory settings that never answer (a FIFO stands in for a hung network
// home): Print Screen must not hold up the window, so a key still ends the intro, and
// the program still ends.
TEST_F(AdintroLiveTest, PrintScreenNeverHoldsUpTheWindow) {
  const TemporaryHome home;
  ASSERT_FALSE(home.path().empty());
  std::filesystem::create_directories(home.path() + "/.config");
  ASSERT_EQ(mkfifo((home.path() + "/.config/user-dirs.dirs").c_str(), 0600), 0);
  const LiveRun run = RunAdintro(
      xvfb_->display(),
      [&](const std::string& window, pid_t) {
        Shell(xvfb_->display(), "xdotool windowfocus --sync " + window + " key Print key Print key a");
      },
      {}, {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}});
  ASSERT_TRUE(run.exit_code.has_value()) << "adintro hung after Print Screen";
  EXPECT_EQ(*run.exit_code, 0);
  const std::vector<std::string> lines = TextLines(run.terminal);
  ASSERT_GE(lines.size(), 2u) << run.terminal;
  EXPECT_EQ(lines.back(), "  Call now : " MORV_DIAL_IN_NUMBER);
}

TEST_F(AdintroLiveTest, WithoutASoundDeviceTheTerminalShowsOnlyTheProgramsLines) {
  // No sound driver named: SDL tries the sound servers and ALSA, which has no card here
  // (or, on a desktop, one opens). Either way nothing of the libraries reaches the
  // terminal; --verbose tells at the end what was used and why no device opened.
  for (const bool verbose : {false, true}) {
    const LiveRun run = RunAdintro(
        xvfb_->display(),
        [&](const std::string& window, pid_t) {
          Shell(xvfb_->display(), "xdotool windowfocus --sync " + window + " key a");
        },
        verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{},
        {{"SDL_AUDIODRIVER", ""}});
    ASSERT_TRUE(run.exit_code.has_value());
    EXPECT_EQ(*run.exit_code, 0);
    const std::vector<std::string> lines = TextLines(run.terminal);
    ASSERT_GE(lines.size(), 2u) << run.terminal;
    if (!verbose) {
      EXPECT_EQ(lines.size(), 2u) << run.terminal;
      EXPECT_EQ(lines.back(), "  Call now : " MORV_DIAL_IN_NUMBER);
      continue;
    }
    const auto said = [&](const std::string& start) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(said("adintro: video driver x11, picture scaled on the CPU")) << run.terminal;
    EXPECT_TRUE(said("adintro: sound: ")) << run.terminal;
  }
}

TEST_F(AdintroLiveTest, CtrlBreakAndSignalsEndItAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string& display, const std::string& window, pid_t pid)> act;
    int exit_code;
    const char* last_line;  // nullptr: none required
  };
  const Case cases[] = {
      {"Ctrl+C in the window",
       [](const std::string& display, const std::string& window, pid_t) {
         Shell(display, "xdotool windowfocus --sync " + window + " key ctrl+c");
       },
       255, "^C"},
      {"SIGINT", [](const std::string&, const std::string&, pid_t pid) { kill(pid, SIGINT); }, 255, "^C"},
      {"SIGTERM", [](const std::string&, const std::string&, pid_t pid) { kill(pid, SIGTERM); }, 128 + SIGTERM,
       nullptr},
      {"SIGHUP", [](const std::string&, const std::string&, pid_t pid) { kill(pid, SIGHUP); }, 128 + SIGHUP, nullptr},
  };
  for (const Case& c : cases) {
    const LiveRun run = RunAdintro(xvfb_->display(), [&](const std::string& window, pid_t pid) {
      c.act(xvfb_->display(), window, pid);
    });
    ASSERT_TRUE(run.exit_code.has_value()) << c.what << ": adintro did not end";
    EXPECT_EQ(*run.exit_code, c.exit_code) << c.what << "\n" << run.terminal;
    if (c.last_line) {
      const std::vector<std::string> lines = TextLines(run.terminal);
      ASSERT_FALSE(lines.empty()) << c.what;
      EXPECT_EQ(lines.back(), c.last_line) << c.what;
    }
    EXPECT_TRUE(run.terminal_unchanged) << c.what;
  }
}

testing_support::ChildOptions AdintroWithoutTerminal(const std::string& display) {
  testing_support::ChildOptions options;
  options.argv = {std::string(MORV_BIN_DIR) + "/adintro"};
  options.environment = {{"DISPLAY", display},
                         {"SDL_VIDEODRIVER", "x11"},
                         {"SDL_AUDIODRIVER", "disk"},
                         {"SDL_DISKAUDIOFILE", "/dev/null"},
                         {"MORV_RUN_SECONDS", "2"}};  // then the window types Esc
  options.timeout_ms = kPatienceMs;
  return options;
}

// Sets (or replaces) a variable of the child's environment.
void SetEnvironment(testing_support::ChildOptions* options, const std::string& name, const std::string& value) {
  auto& environment = options->environment;
  environment.erase(std::remove_if(environment.begin(), environment.end(),
                                   [&](const auto& entry) { return entry.first == name; }),
                    environment.end());
  environment.emplace_back(name, value);
}

// The sound drivers a user names are tried in that order, and --verbose tells each one's
// own reason for not opening; so does the default list, with the variable set but empty.
TEST_F(AdintroLiveTest, SoundDriversAreTriedInTheUsersOrderEachWithItsOwnReason) {
  const std::string unwritable = ::testing::TempDir() + "no-such-directory/sound.raw";
  for (const char* drivers : {"disk,dummy", ""}) {
    SCOPED_TRACE(std::string("SDL_AUDIODRIVER=") + drivers);
    testing_support::ChildOptions options = AdintroWithoutTerminal(xvfb_->display());
    options.argv.push_back("--verbose");
    SetEnvironment(&options, "MORV_RUN_SECONDS", "1");
    SetEnvironment(&options, "SDL_AUDIODRIVER", drivers);
    SetEnvironment(&options, "SDL_DISKAUDIOFILE", unwritable);
    const testing_support::ChildResult run = testing_support::RunChild(options);
    ASSERT_EQ(run.exit_code, 0) << testing_support::DescribeEnd(run);
    std::string report;
    for (const std::string& line : TextLines(run.standard_error)) {
      if (line.rfind("adintro: sound: ", 0) == 0) report = line.substr(16);
    }
    if (*drivers) {
      EXPECT_EQ(report.rfind("dummy, ", 0), 0u) << report;
      EXPECT_NE(report.find("(not opened: disk: "), std::string::npos) << report;
      EXPECT_NE(report.find(unwritable), std::string::npos) << "disk's own reason: " << report;
      continue;
    }
    // The sound servers first, then ALSA; where none opens, each says why in its words.
    if (report.rfind("no sound device (", 0) != 0) {
      EXPECT_EQ(report.rfind("pipewire, ", 0), 0u) << report;
      continue;
    }
    const size_t pipewire = report.find("pipewire: "), pulse = report.find("; pulseaudio: "),
                 alsa = report.find("; alsa: ");
    ASSERT_TRUE(pipewire != std::string::npos && pulse != std::string::npos && alsa != std::string::npos) << report;
    ASSERT_TRUE(pipewire < pulse && pulse < alsa) << report;
    const std::string reasons[] = {report.substr(pipewire + 10, pulse - pipewire - 10),
                                   report.substr(pulse + 14, alsa - pulse - 14), report.substr(alsa + 8)};
    EXPECT_FALSE(reasons[0] == reasons[2] && reasons[1] == reasons[2]) << report;
  }
}

// Without a terminal and without standard error (a launcher, cron with a display), the
// text screen falls back on standard error: were descriptor 2 left closed, the X
// connection would take it, and the closing lines would go into the X protocol.
TEST_F(AdintroLiveTest, WithoutTerminalOrStandardHandlesItStillEndsByItself) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all three closed" : "standard error closed");
    testing_support::ChildOptions options = AdintroWithoutTerminal(xvfb_->display());
    options.close_error = true;
    options.close_input = options.close_output = all;
    const testing_support::ChildResult run = testing_support::RunChild(options);
    EXPECT_FALSE(run.timed_out) << "adintro hung";
    EXPECT_EQ(run.exit_code, 0) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.standard_output, "");
  }
}

// Ctrl-C that comes before the intro has hooked Ctrl-Break (while the window opens, or
// the program checks its file) still ends it as Ctrl-Break, never as a keystroke.
TEST_F(AdintroLiveTest, CtrlCBeforeTheIntroHasStartedEndsItAsABreak) {
  for (const int delay_ms : {0, 30, 100}) {
    SCOPED_TRACE(delay_ms);
    testing_support::ChildOptions options = AdintroWithoutTerminal(xvfb_->display());
    options.block_sigint = true;  // as if it came before the program could take it
    options.sigint_at_ms = delay_ms;
    const testing_support::ChildResult run = testing_support::RunChild(options);
    EXPECT_EQ(run.exit_code, 255) << testing_support::DescribeEnd(run);
    const std::vector<std::string> lines = TextLines(run.standard_error);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "^C");
  }
}

// Under an address-space limit (ulimit -v) adintro never dies of a signal: from 100 MB
// it runs to its end, below that it ends with one line that says why and exit code 1.
TEST_F(AdintroLiveTest, UnderAnAddressSpaceLimitItRunsOrSaysWhyItCannot) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit can hold it";
#endif
  for (const long megabytes : {30L, 40L, 50L, 60L, 100L, 150L, 250L, 500L, 1000L, 2000L}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    testing_support::ChildOptions options = AdintroWithoutTerminal(xvfb_->display());
    SetEnvironment(&options, "MORV_RUN_SECONDS", "1");
    SetEnvironment(&options, "SDL_RENDER_DRIVER", "");
    options.address_space_limit = megabytes << 20;
    const testing_support::ChildResult run = testing_support::RunChild(options);
    ASSERT_FALSE(run.timed_out) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.signal, 0) << testing_support::DescribeEnd(run);
    const std::vector<std::string> lines = TextLines(run.standard_error);
    if (megabytes >= 100) {
      EXPECT_EQ(run.exit_code, 0) << testing_support::DescribeEnd(run);
      continue;
    }
    if (run.exit_code == 0) continue;  // it fitted after all
    EXPECT_EQ(run.exit_code, 1) << testing_support::DescribeEnd(run);
    ASSERT_EQ(lines.size(), 1u) << run.standard_error;
    EXPECT_EQ(lines[0].rfind("adintro: ", 0), 0u) << lines[0];
  }
}

// The picture is scaled on the CPU where no graphics card can draw it (here a virtual X
// server): OpenGL is then not even loaded, and the run keeps none of its threads and
// memory. Asked for by name, OpenGL's renderer is used all the same.
TEST_F(AdintroLiveTest, WithoutAGraphicsCardNoOpenGlIsLoaded) {
  struct Case {
    const char* render_driver;  // empty: none asked for
    const char* told;           // what --verbose says of the scaling
    bool opengl_loaded;
  };
  const Case cases[] = {
      {"", "picture scaled on the CPU into the window's surface", false},
      {"opengl", "picture scaled on the graphics card (SDL renderer opengl)", true},
  };
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SDL_RENDER_DRIVER=") + c.render_driver);
    // (The sanitizer run asks for the software renderer: an OpenGL driver's leaks cannot
    // be told from the program's.)
    if (c.opengl_loaded && asked && *asked && std::strcmp(asked, "opengl") != 0) continue;
    std::string maps;
    int threads = 0;
    const LiveRun run = RunAdintro(
        xvfb_->display(),
        [&](const std::string& window, pid_t pid) {
          maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
          const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
          const size_t at = status.find("Threads:");
          if (at != std::string::npos) threads = std::atoi(status.c_str() + at + 8);
          Shell(xvfb_->display(), "xdotool windowfocus --sync " + window + " key a");
        },
        {"--verbose"}, {{"SDL_RENDER_DRIVER", c.render_driver}});
    ASSERT_TRUE(run.exit_code.has_value());
    EXPECT_EQ(*run.exit_code, 0) << run.terminal;
    EXPECT_NE(run.terminal.find(c.told), std::string::npos) << run.terminal;
    bool loaded = false;
    for (const char* library : {"libGLX", "libEGL", "libGL.so", "_dri.so", "libgallium", "libLLVM"}) {
      loaded = loaded || maps.find(library) != std::string::npos;
    }
    EXPECT_EQ(loaded, c.opengl_loaded) << maps;
    if (!c.opengl_loaded) {
      EXPECT_GT(threads, 0);
      EXPECT_LE(threads, 6) << "the window, the program, the signals and the sound's";
    }
  }
}

// When the X server goes away under the window, adintro says so in a line of its own
// (not Xlib's) and ends with exit code 1, the terminal as it was.
TEST_F(AdintroLiveTest, WhenTheXServerGoesAwayItSaysSoAndFails) {
  const std::string display = xvfb_->display();
  const LiveRun run = RunAdintro(display, [&](const std::string&, pid_t) { xvfb_->Stop(); });
  ASSERT_TRUE(run.exit_code.has_value()) << run.terminal;
  EXPECT_EQ(*run.exit_code, 1) << run.terminal;
  const std::vector<std::string> lines = TextLines(run.terminal);
  ASSERT_EQ(lines.size(), 1u) << run.terminal;
  EXPECT_EQ(lines[0], "adintro: the window's display went away (the X server " + display + " closed the connection)");
  EXPECT_TRUE(run.terminal_unchanged);
}

// Without a display: one line of adintro's own, whatever the libraries had to say
// (libwayland's "XDG_RUNTIME_DIR is invalid" among them).
TEST(AdintroNoDisplayTest, SaysWhyInOneLineAndFails) {
  for (const char* driver : {"x11", "wayland"}) {
    SCOPED_TRACE(driver);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("XDG_RUNTIME_DIR");
      setenv("SDL_VIDEODRIVER", driver, 1);
      const std::string binary = std::string(MORV_BIN_DIR) + "/adintro";
      execl(binary.c_str(), "adintro", static_cast<char*>(nullptr));
      _exit(127);
    }
    termios before{};
    tcgetattr(master, &before);
    std::string terminal;
    std::thread reader([&] {
      char buffer[512];
      ssize_t n;
      while ((n = read(master, buffer, sizeof buffer)) > 0) terminal.append(buffer, static_cast<size_t>(n));
    });
    const std::optional<int> code = WaitForExit(pid, kPatienceMs);
    termios after{};
    tcgetattr(master, &after);
    reader.join();
    close(master);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_NE(*code, 127) << "adintro was not started";
    const std::vector<std::string> lines = TextLines(terminal);
    ASSERT_EQ(lines.size(), 1u) << terminal;
    EXPECT_EQ(lines[0].rfind("adintro: cannot open a window (", 0), 0u) << lines[0];
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  }
}

}  // namespace
}  // namespace hosted::live
