// The capture tool as a user runs it: deterministic files, frames as indexed PNGs, and
// music whose first notes sit where the module and the level log put them.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

struct CaptureDir {
  fs::path dir;
  explicit CaptureDir(const std::string& which = "") {
    dir = fs::path(::testing::TempDir()) /
          (std::string("capture-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + which);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~CaptureDir() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

int Capture(const std::string& arguments, std::string* output = nullptr) {
  const std::string out = fs::path(::testing::TempDir()) /
                          (std::string("capture-stdout-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::string command =
      test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/adintro-capture") + " " + arguments + " >" + out;
  const int status = std::system(command.c_str());
  if (output) {
    std::ifstream in(out);
    output->assign(std::istreambuf_iterator<char>(in), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<int16_t> ReadWav(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames));
  sf_read_short(f, samples.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  return samples;
}

struct Write {
  uint64_t sample;
  unsigned reg, value;
};

std::vector<Write> ReadOplLog(const std::string& path) {
  std::vector<Write> writes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.find("end") != std::string::npos) continue;
    std::istringstream fields(line);
    Write w{};
    fields >> w.sample >> std::hex >> w.reg >> w.value;
    writes.push_back(w);
  }
  return writes;
}

}  // namespace

TEST(CaptureTool, SameSeedGivesByteIdenticalFiles) {
  CaptureDir a("a"), b("b");
  const std::string common = " --seed 1234 --frames 60 --every 20 --wav WAV --levels LEV --stars STA";
  auto args = [&](const CaptureDir& d) {
    std::string s = "--out " + (d / "frames") + common;
    for (const char* name : {"WAV", "LEV", "STA"}) s.replace(s.find(name), 3, d / name);
    return s;
  };
  ASSERT_EQ(Capture(args(a)), 0);
  ASSERT_EQ(Capture(args(b)), 0);
  for (const char* name : {"WAV", "LEV", "STA", "frames/frame-00020.png", "frames/frame-00060.png"}) {
    const std::string x = Slurp(a / name), y = Slurp(b / name);
    EXPECT_FALSE(x.empty()) << name;
    EXPECT_EQ(x, y) << name;
  }
  EXPECT_FALSE(fs::exists(a / "frames/frame-00010.png"));
  // Another seed, another cloud.
  CaptureDir c("c");
  ASSERT_EQ(Capture("--seed 1235 --frames 1 --stars " + (c / "STA")), 0);
  EXPECT_NE(Slurp(c / "STA"), Slurp(a / "STA"));
}

TEST(CaptureTool, FramesAreIndexedPngsWithTheDacAsPalette) {
  CaptureDir d;
  std::string output;
  ASSERT_EQ(Capture("--seed 5 --frames 3 --out " + (d / "f") + " --stars " + (d / "stars"), &output), 0);
  EXPECT_NE(output.find("  MORV BBS   newest SHARE & FREEWARE\n"), std::string::npos) << output;

  FILE* f = std::fopen((d / "f/frame-00003.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  EXPECT_EQ(png_get_image_width(png, info), 320u);
  EXPECT_EQ(png_get_image_height(png, info), 200u);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  ASSERT_EQ(entries, 256);
  EXPECT_EQ(palette[31].red, 255);  // the white of the star field (63 -> 255)
  EXPECT_EQ(palette[16].red, 0);
  EXPECT_EQ(palette[200].green, (14 << 2) | (14 >> 4));  // the bar ramp
  EXPECT_EQ(palette[249].blue, 255);
  std::vector<uint8_t> row(320);
  std::vector<int> counts(256);
  for (int y = 0; y < 200; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (uint8_t p : row) ++counts[p];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  int star_pixels = 0;
  for (int c = 17; c <= 31; ++c) star_pixels += counts[c];
  EXPECT_GT(star_pixels, 50);  // a few points fall off the screen or behind the bars
  EXPECT_LE(star_pixels, 256);

  std::ifstream stars(d / "stars");
  int x, y, z, n = 0;
  while (stars >> x >> y >> z) {
    ++n;
    EXPECT_TRUE(x >= -125 && x <= 124 && y >= -125 && y <= 124 && z >= -125 && z <= 124);
  }
  EXPECT_EQ(n, 256);
}

TEST(CaptureTool, FirstNotesSitWhereTheModuleAndTheLevelLogSay) {
  CaptureDir d;
  ASSERT_EQ(Capture("--seed 9 --frames 140 --wav " + (d / "m.wav") + " --levels " + (d / "lev") +
                    " --opl-log " + (d / "opl.log")),
            0);
  // The level log: the module's first notes on channels 0-2 at level 12 in the first
  // tick, the next ones four ticks later.
  std::ifstream levels(d / "lev");
  std::vector<std::string> lines;
  for (std::string line; std::getline(levels, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], "1 12 12 12 - - - - - -");
  EXPECT_EQ(lines[4].substr(0, 11), "5 12 12 12 ");

  // The chip log: the key-ons of channels 0-2 land right after the first tick and again
  // four ticks (4 x 2730.67 samples) later.
  std::vector<uint64_t> key_ons;
  for (const Write& w : ReadOplLog(d / "opl.log")) {
    if (w.reg == 0xB0 && (w.value & 0x20)) key_ons.push_back(w.sample);
  }
  ASSERT_GE(key_ons.size(), 2u);
  EXPECT_NEAR(static_cast<double>(key_ons[1] - key_ons[0]), 4 * 2730.67, 3.0);

  // The music: the chip's own samples, silent until the first key-on, sounding at once.
  int rate = 0;
  const std::vector<int16_t> wav = ReadWav(d / "m.wav", &rate);
  EXPECT_EQ(rate, 49716);
  ASSERT_GT(wav.size(), key_ons[1] + 1000);
  for (uint64_t s = 0; s < key_ons[0]; ++s) ASSERT_EQ(wav[s], 0) << s;
  int sounding = 0;
  for (uint64_t s = key_ons[0]; s < key_ons[0] + 200; ++s) sounding += wav[s] != 0;
  EXPECT_GT(sounding, 100);
  // 140 frames at 70.086 Hz, after the chip probe's refreshes.
  EXPECT_NEAR(static_cast<double>(wav.size()) / rate, (140 + 4) / 70.086, 0.05);
}

// Runs a shell command; its exit code, and what it wrote on standard error.
int Shell(const std::string& command, std::string* errors) {
  return test_support::RunShell("{ " + command + "; } 2>&1", errors);
}

// What opl-wav makes of the capture's own chip log is the capture's own music, sample for
// sample: the log holds every write, the last ones (the music falling silent) included,
// and ends after them.
TEST(CaptureTool, TheChipLogRendersToTheSameMusic) {
  CaptureDir d;
  ASSERT_EQ(Capture("--seed 3 --frames 300 --opl-log " + (d / "o.log") + " --wav " + (d / "c.wav")), 0);
  std::string errors;
  ASSERT_EQ(Shell(test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/opl-wav") + " " + (d / "o.log") + " " +
                      (d / "r.wav"),
                  &errors),
            0)
      << errors;
  int rate = 0;
  const std::vector<int16_t> captured = ReadWav(d / "c.wav", &rate);
  const std::vector<int16_t> rendered = ReadWav(d / "r.wav", &rate);
  ASSERT_GT(captured.size(), 200000u);
  ASSERT_EQ(rendered.size(), captured.size());
  const auto differ = std::mismatch(captured.begin(), captured.end(), rendered.begin());
  EXPECT_TRUE(differ.first == captured.end()) << "first difference at sample " << differ.first - captured.begin();
  // The silencing writes after the last frame reach the log.
  const std::vector<Write> writes = ReadOplLog(d / "o.log");
  ASSERT_FALSE(writes.empty());
  EXPECT_TRUE(writes.back().reg >= 0x40 && writes.back().reg <= 0x55) << "the last write sets a level";
  EXPECT_EQ(writes.back().value, 0x3Fu);
  EXPECT_LT(writes.back().sample, captured.size());
}

// A log past the limit, or with a number that is no number, fails at once with its line;
// one that renders onto a full disk stops there.
TEST(OplWav, RefusesWhatItCannotRenderAndSaysWhere) {
  CaptureDir d;
  const std::string tool = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/opl-wav") + " ";
  const std::pair<std::string, std::string> cases[] = {
      {"0 01 20\n-1 end\n", "opl-wav: " + (d / "in.log") + ":2: '-1' is no sample number"},
      {"5000000000 end\n", "opl-wav: " + (d / "in.log") + ":1: '5000000000' is no sample number"},
  };
  for (const auto& [log, message] : cases) {
    std::ofstream(d / "in.log") << log;
    std::string errors;
    EXPECT_EQ(Shell(tool + (d / "in.log") + " " + (d / "out.wav"), &errors), 1) << log;
    EXPECT_EQ(errors.rfind(message, 0), 0u) << errors;
    EXPECT_FALSE(fs::exists(d / "out.wav"));
  }
  if (!fs::exists("/dev/full")) return;
  std::ofstream(d / "in.log") << "20000000 end\n";
  std::string errors;
  EXPECT_EQ(Shell(tool + (d / "in.log") + " /dev/full", &errors), 1);
  EXPECT_EQ(errors.rfind("opl-wav: /dev/full: ", 0), 0u) << errors;
}

// On a full disk every file the tool writes fails the run with its name.
TEST(CaptureTool, AFullDiskFailsTheRunAndNamesTheFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string tool =
      test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/adintro-capture") + " --frames 30 ";
  const std::pair<std::string, std::string> cases[] = {
      {"--levels /dev/full >/dev/null", "/dev/full"},  {"--opl-log /dev/full >/dev/null", "/dev/full"},
      {"--stars /dev/full >/dev/null", "/dev/full"},   {"--wav /dev/full >/dev/null", "/dev/full"},
      {"--module /dev/full >/dev/null", "/dev/full"},  {">/dev/full", "standard output"},
  };
  for (const auto& [arguments, named] : cases) {
    std::string errors;
    EXPECT_EQ(Shell(tool + arguments, &errors), 1) << arguments;
    EXPECT_EQ(errors.rfind("adintro-capture: " + named + ": ", 0), 0u) << arguments << " gave: " << errors;
  }
}

TEST(CaptureTool, HelpListsTheOptionsAndBadOptionsFail) {
  std::string output;
  ASSERT_EQ(Capture("--help", &output), 0);
  for (const char* option : {"--seed", "--frames", "--every", "--out", "--key-at", "--stars", "--levels",
                             "--module", "--wav", "--opl-log"}) {
    EXPECT_NE(output.find(option), std::string::npos) << option;
  }
  EXPECT_NE(Capture("--frames zero 2>/dev/null"), 0);
  EXPECT_NE(Capture("--bogus 2>/dev/null"), 0);
}
