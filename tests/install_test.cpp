// The installation as a user or packager makes it: `cmake --install --strip` into a fresh
// prefix, every file in its place, and the stripped programs run from there in another
// directory.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/setconv_files.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ChildResult;
using testing_support::RunProgram;

// The tests loop over this list for the programs themselves, their manual pages and their
// completions for three shells, so a program added here needs all of those installed.
const char* const kPrograms[] = {"adintro", "setconv", "adintro-capture", "opl-wav"};

using test_support::OnPath;
using test_support::RunShell;

// A file that cannot be opened gives an empty string, not an error; the callers notice it because
// the text they search for is missing.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// adintro's page is with the games, in section 6.
std::string ManualPage(const std::string& program) {
  // For example, setconv gives share/man/man1/setconv.1.gz: the section stands both in the
  // directory and in the file's name.
  const char* section = program == "adintro" ? "6" : "1";
  return std::string("share/man/man") + section + "/" + program + "." + section + ".gz";
}

// A size above 64 must be a multiple of 64, because the icon test divides it by 64 to get a whole
// enlargement.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string IconPath(int size) {
  return "share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/adintro.png";
}

// A PNG file as 8-bit RGB; empty when it cannot be read.
struct Rgb {
  // Both stay 0 when reading fails, so a caller that asserts the width stops before it calls at()
  // on an empty vector.
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // Rows run from the top, three bytes to a pixel, with no padding and no range check. In a frame
  // 320 wide, (208, 136) starts at byte (136 * 320 + 208) * 3 = 131184.
  const unsigned char* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Uses libpng's simplified reading. The format is set between the two calls, so libpng converts
// whatever the file holds, indexed colours included, to RGB. The row stride of 0 asks for rows
// packed without gaps, as at() expects. The size is filled in only after the second call succeeds,
// and a failure there returns a fresh Rgb because the pixels have already been allocated.
Rgb ReadRgb(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgb rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr)) return {};
  rgb.width = static_cast<int>(image.width);
  rgb.height = static_cast<int>(image.height);
  return rgb;
}

// Each test installs into a prefix of its own (CTest runs the tests side by side).
class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = fs::path(::testing::TempDir()) /
              (std::string("morv-install-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Whatever an interrupted run left behind goes first; otherwise an old file could pass for one
    // that this installation made.
    fs::remove_all(prefix_);
    std::string log;
    // A failed installation is fatal here, so gtest skips the test's body. The command's standard
    // error is joined to its output so that the failure message shows both.
    ASSERT_EQ(RunShell(std::string("'") + MORV_CMAKE_COMMAND + "' --install '" + MORV_BUILD_DIR + "' --prefix '" +
                        prefix_.string() + "' --strip 2>&1",
                    &log),
              0)
        << log;
  }
  void TearDown() override { fs::remove_all(prefix_); }

  // The path must be relative to the prefix: one with a leading slash would replace the prefix
  // when fs::path joins them.
  std::string Installed(const std::string& path) const { return (prefix_ / path).string(); }

  fs::path prefix_;
};

TEST_F(Installation, PutsEveryFileInItsPlace) {
  // Only absence is noticed: a file installed but not listed here does not fail the test.
  std::vector<std::string> expected = {
      "share/doc/morv-bbs/README.md",
      "share/doc/morv-bbs/docs/decisions.md",
      "share/doc/morv-bbs/docs/adintro-frame.png",  // the README shows it
      "share/doc/morv-bbs/copyright",
      "share/doc/morv-bbs/changelog.gz",
      "share/applications/adintro.desktop",
      "share/icons/hicolor/scalable/apps/adintro.svg",
      "share/metainfo/bbs.morv.adintro.metainfo.xml",
  };
  for (int size : kIconSizes) expected.push_back(IconPath(size));
  for (const char* program : kPrograms) {
    // Each shell finds a script by its file name: bash by the bare program name, zsh by a leading
    // underscore, fish by the .fish ending.
    expected.push_back(std::string("share/bash-completion/completions/") + program);
    expected.push_back(std::string("share/zsh/vendor-completions/_") + program);
    expected.push_back(std::string("share/fish/vendor_completions.d/") + program + ".fish");
  }
  for (const char* program : kPrograms) {
    expected.push_back(std::string("bin/") + program);
    expected.push_back(ManualPage(program));
  }
#if MORV_DOS_PROGRAMS
  expected.push_back("share/morv-bbs/dos/ADINTRO.COM");
  expected.push_back("share/morv-bbs/dos/SETCONV.COM");
#endif
  // Expectations rather than assertions, so one run names every file that is missing.
  for (const std::string& path : expected) EXPECT_TRUE(fs::is_regular_file(prefix_ / path)) << path;
  for (const char* program : kPrograms) {
    const fs::perms perms = fs::status(prefix_ / "bin" / program).permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
  }

  const std::string copyright = Slurp(prefix_ / "share/doc/morv-bbs/copyright");
  EXPECT_NE(copyright.find("License: Expat\n Permission is hereby granted"), std::string::npos) << copyright;
  std::string changelog;
  EXPECT_EQ(RunShell("gzip -dc '" + Installed("share/doc/morv-bbs/changelog.gz") + "'", &changelog), 0);
  // rfind from position 0 can match only at the very start, so the newest entry must carry the
  // built version; an older entry further down does not count.
  EXPECT_EQ(changelog.rfind("morv-bbs (" MORV_VERSION ") ", 0), 0u) << changelog;
}

TEST_F(Installation, ProgramsAreStrippedAndRunFromThere) {
  for (const char* program : kPrograms) {
    std::string sections;
    // This has to be an assertion: an empty listing would pass the three searches below. The
    // dynamic symbols that a stripped program keeps are in .dynsym, which the search for .symtab
    // does not match.
    ASSERT_EQ(RunShell("readelf -SW '" + Installed(std::string("bin/") + program) + "'", &sections), 0);
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program << " is not stripped";
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << program << " is not stripped";
    EXPECT_EQ(sections.find(".comment"), std::string::npos) << program << " keeps the compilers' notes";
  }

  // The relative names below refer to this directory, which is also where the programs are run.
  setconv_test::ScratchDirectory directory;  // somewhere else than the build
  setconv_test::WriteFile("KVT&ROD.SET", setconv_test::Bytes(5684, 1));
  setconv_test::WriteFile("KVT&ROD.CFG", setconv_test::Bytes(1280, 2));
  const ChildResult setconv = RunProgram(Installed("bin/setconv"), directory.path());
  EXPECT_EQ(setconv.exit_code, 0) << setconv.standard_output << setconv.standard_error;
  // The listing is compared whole, so any name in it besides the converted file fails the test.
  EXPECT_EQ(setconv_test::ListDirectory(), std::vector<std::string>{"CONFIG.KVT"});
  EXPECT_EQ(fs::file_size("CONFIG.KVT"), 13874u);

  // The log written here is the input of opl-wav below, so the capture has to run first.
  const ChildResult capture = RunProgram(Installed("bin/adintro-capture"), directory.path(),
                                             {"--frames", "5", "--out", "frames", "--opl-log", "intro.log"});
  EXPECT_EQ(capture.exit_code, 0) << capture.standard_error;
  // The same words as kClosing1 in tests/intro_run_test.cpp; a change of the closing line has to
  // be made in both.
  EXPECT_NE(capture.standard_output.find("  MORV BBS   newest SHARE & FREEWARE\n"), std::string::npos)
      << capture.standard_output;
  EXPECT_TRUE(fs::is_regular_file("frames/frame-00005.png"));

  const ChildResult wav = RunProgram(Installed("bin/opl-wav"), directory.path(), {"intro.log", "intro.wav"});
  EXPECT_EQ(wav.exit_code, 0) << wav.standard_error;
  // A plain WAV header takes 44 bytes, so a larger file holds samples too.
  EXPECT_GT(fs::file_size("intro.wav"), 44u);

  // The stripped intro passes its self-check.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // With these SDL drivers the intro needs neither a display nor a sound card. The variables are
  // set in the test's own process, for the child started after them to inherit.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("MORV_RUN_SECONDS", "0.2", 1);
  const ChildResult intro = RunProgram(Installed("bin/adintro"), directory.path());
  EXPECT_EQ(intro.exit_code, 0) << intro.standard_error;
}

// Every icon shows the same corner of the intro's picture (frame 520 of seed 4200), its
// pixels whole: 1 x 1 up to 64, 2 x 2 at 128, 4 x 4 at 256.
TEST_F(Installation, IconsAreTheIntrosOwnPixelsSharpAtEverySize) {
  setconv_test::ScratchDirectory directory;
  // The seed and the frame number select the picture that the icons were taken from. Changing
  // either, or what the intro draws by then, makes the comparison fail until the icons are made
  // anew.
  const ChildResult capture = RunProgram(Installed("bin/adintro-capture"), directory.path(),
                                         {"--seed", "4200", "--frames", "520", "--every", "520", "--out", "."});
  ASSERT_EQ(capture.exit_code, 0) << capture.standard_error;
  const Rgb frame = ReadRgb("frame-00520.png");
  ASSERT_EQ(frame.width, 320);
  // kBottom is one past the last row. All sizes share the lower left corner: the 16-pixel icon
  // shows columns 208 to 223 and rows 184 to 199, the 64-pixel one columns 208 to 271 and rows 136
  // to 199.
  constexpr int kLeft = 208, kBottom = 200;  // the corner that the icons show
  for (int size : kIconSizes) {
    const Rgb icon = ReadRgb(Installed(IconPath(size)));
    ASSERT_EQ(icon.width, size) << size;
    ASSERT_EQ(icon.height, size) << size;
    // At 256, pixel is 4 and shown is 64, so the icon's pixel (255, 255) is compared with the
    // frame's (208 + 63, 136 + 63) = (271, 199). At 48 they are 1 and 48, and the rows start at
    // 152.
    const int pixel = size > 64 ? size / 64 : 1;
    const int shown = size / pixel;
    int differing = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const unsigned char* want = frame.at(kLeft + x / pixel, kBottom - shown + y / pixel);
        // Counted rather than expected one by one, so a wrong icon gives one failure and not up to
        // 65,536.
        differing += !std::equal(want, want + 3, icon.at(x, y));
      }
    }
    EXPECT_EQ(differing, 0) << size << "x" << size;
  }

  // The scalable icon draws the same 64 x 64 pixels as squares.
  const Rgb pixels = ReadRgb(Installed(IconPath(64)));
  ASSERT_EQ(pixels.width, 64);
  // A pixel that no rectangle covers keeps this value and fails the comparison, so the SVG has to
  // paint its black pixels as well.
  std::vector<unsigned char> drawn(64 * 64 * 3, 0xEE);  // neither black nor any grey of the bars
  const std::string svg = Slurp(prefix_ / "share/icons/hicolor/scalable/apps/adintro.svg");
  // Each <rect .../> with its x and y (0 when left out), width, height and fill.
  const auto attribute = [](const std::string& tag, const std::string& name) -> std::optional<std::string> {
    // The leading space keeps "x" from matching the end of a longer name such as "rx". In <rect
    // x="8" the match is at 5, and adding the name's length and 3, for the space, the equals sign
    // and the quote, gives 9, where the 8 stands.
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return std::nullopt;
    const size_t begin = at + name.size() + 3;
    return tag.substr(begin, tag.find('"', begin) - begin);
  };
  size_t rects = 0;
  // Rectangles are painted in the order of the file, so a later one covers an earlier one, as in
  // SVG itself.
  for (size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
    const std::string tag = svg.substr(at, svg.find("/>", at) - at);
    const std::optional<std::string> width = attribute(tag, "width"), height = attribute(tag, "height"),
                                     fill = attribute(tag, "fill");
    // Checked before the values are used below. Only the #rrggbb form passes; a colour name or the
    // short #rgb form stops the test instead of being misread.
    ASSERT_TRUE(width && height && fill && fill->size() == 7 && (*fill)[0] == '#') << tag;
    ++rects;
    const int x0 = std::stoi(attribute(tag, "x").value_or("0")), y0 = std::stoi(attribute(tag, "y").value_or("0"));
    const unsigned long colour = std::stoul(fill->substr(1), nullptr, 16);
    // The limit of 64 clips a rectangle that reaches past the right or lower edge, which would
    // otherwise write outside its row or the buffer.
    for (int y = y0; y < y0 + std::stoi(*height) && y < 64; ++y) {
      for (int x = x0; x < x0 + std::stoi(*width) && x < 64; ++x) {
        // For #1a2b3c the shifts are 16, 8 and 0, and the cast keeps the low byte: 1a, 2b, 3c.
        for (int c = 0; c < 3; ++c) drawn[(y * 64 + x) * 3 + c] = static_cast<unsigned char>(colour >> (16 - 8 * c));
      }
    }
  }
  EXPECT_GT(rects, 1u);
  EXPECT_TRUE(drawn == pixels.pixels) << "the scalable icon differs from the 64 x 64 one";
}

// bash completes each program's options, their values and its operands as the
// installed script tells it, in a directory with a file and a folder.
TEST_F(Installation, BashCompletesTheProgramsOptionsAndTheirValues) {
  if (!OnPath("bash")) GTEST_SKIP() << "bash is missing";
  setconv_test::ScratchDirectory directory;
  // The folder and the file differ in kind and name, so the cases show which options take a
  // directory and which a file.
  fs::create_directory("frames");
  setconv_test::WriteFile("intro.log", setconv_test::Bytes(1, 0));
  const struct {
    const char* program;
    std::vector<std::string> words;  // the command line so far, the last word being completed
    // The candidates in the script's order, joined by single spaces; empty when nothing is
    // offered.
    std::string offered;
  } cases[] = {
      {"adintro", {"--fu"}, "--fullscreen"},
      {"adintro", {"--no-sound", "--"}, "--fullscreen --window --scale --no-sound --verbose --help --version"},
      {"adintro", {"--sc", ""}, "sharp integer square"},  // after an abbreviated option
      {"adintro", {"--scale", "=", "in"}, "integer"},     // --scale=in, as bash splits it
      {"adintro", {"--window", ""}, ""},
      {"adintro", {"-"}, "--fullscreen --window --scale --no-sound --verbose -h --help -V --version"},
      {"adintro", {"intro"}, ""},  // no operands
      {"setconv", {"--v"}, "--version"},
      {"adintro-capture", {"--o"}, "--out --opl-log"},
      {"adintro-capture", {"--out", ""}, "frames"},
      {"adintro-capture", {"--opl-l", "in"}, "intro.log"},
      {"opl-wav", {"in"}, "intro.log"},
  };
  for (const auto& c : cases) {
    const std::string script = Installed(std::string("share/bash-completion/completions/") + c.program);
    std::string words = std::string("'") + c.program + "'";
    // The quotes keep an empty last word as an argument of its own, which stands for a cursor
    // after a space.
    for (const std::string& word : c.words) words += " '" + word + "'";
    // The scripts must name their function this way: adintro-capture has _adintro_capture.
    std::string function = std::string("_") + c.program;
    std::replace(function.begin(), function.end(), '-', '_');
    // The script read, what bash says it completes with, and what that gives.
    std::string offered;
    // After bash -c the first argument becomes $0, the script, and the rest become COMP_WORDS. For
    // adintro --sc '' there are three words, so COMP_CWORD is 2, the empty one. The function is
    // called without the arguments bash normally passes, so it must work from these two variables
    // alone. The two startup options keep the user's own settings out.
    ASSERT_EQ(RunShell("cd '" + directory.path() + "' && bash --norc --noprofile -c '. \"$0\" && complete -p " +
                           c.program + " && COMP_WORDS=(\"$@\") COMP_CWORD=$(($# - 1)) && " + function +
                           " && echo \"${COMPREPLY[*]}\"' '" + script + "' " + words,
                       &offered),
              0)
        << c.program;
    // The first line must match exactly, so registering a completion with any further option to
    // complete needs a change here.
    EXPECT_EQ(offered, "complete -F " + function + " " + c.program + "\n" + c.offered + "\n")
        << c.program << " " << words;
  }
}

// zsh reads its scripts; fish completes with its own as bash does.
TEST_F(Installation, ZshAndFishReadTheirCompletions) {
  if (!OnPath("zsh") || !OnPath("fish")) GTEST_SKIP() << "zsh or fish is missing";
  for (const char* program : kPrograms) {
    std::string said;
    // With -n zsh only parses the script, so this finds syntax errors but not wrong offers.
    EXPECT_EQ(RunShell("zsh -n '" + Installed(std::string("share/zsh/vendor-completions/_") + program) + "' 2>&1", &said),
              0)
        << program << ": " << said;
  }
  // Each offer is a candidate, a tab and its description, so rewording a description in a fish
  // script needs the same change here. The space that ends "adintro --scale " starts a new, empty
  // word.
  const std::pair<std::string, std::string> cases[] = {
      {"adintro --fu", "--fullscreen\tstart in full screen\n"},
      {"adintro --scale ",
       "integer\thow the picture fills the window\nsharp\thow the picture fills the window\n"
       "square\thow the picture fills the window\n"},
      {"adintro-capture --o",
       "--opl-log\twrite every chip write as '<sample> <reg> <value>' lines\n"
       "--out\twrite frames as indexed-colour PNGs DIR/frame-00001.png ...\n"},
      {"opl-wav --v", "--version\tshow the program's version and end\n"},
  };
  for (const auto& [line, offered] : cases) {
    const std::string program = line.substr(0, line.find(' '));
    const std::string script = Installed("share/fish/vendor_completions.d/" + program + ".fish");
    std::string said;
    // The script and the line go in as arguments, outside the command text, so the line reaches
    // complete as one string with its spaces.
    EXPECT_EQ(RunShell("fish --no-config -c 'source $argv[1]; complete -C $argv[2]' '" + script + "' '" + line + "'",
                       &said),
              0);
    EXPECT_EQ(said, offered) << line;
  }
}

TEST_F(Installation, ManualPagesAndTheDesktopFilesPassTheirCheckers) {
  if (!OnPath("man") || !OnPath("desktop-file-validate") || !OnPath("appstreamcli")) {
    GTEST_SKIP() << "man, desktop-file-validate or appstreamcli is missing";
  }
  for (const char* program : kPrograms) {
    const std::string page = Installed(ManualPage(program));
    // In the command below the order of the redirections matters: standard error is first sent
    // where the output goes, and only then is the output dropped. The other way round both would
    // be lost.
    std::string warnings;
    // The formatter's warnings alone (on standard error), as lintian asks for them.
    EXPECT_EQ(RunShell("MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '" + page + "' 2>&1 >/dev/null", &warnings),
              0);
    EXPECT_EQ(warnings, "") << program;
    std::string text;
    EXPECT_EQ(RunShell("MANWIDTH=80 man -E UTF-8 -l '" + page + "'", &text), 0);
    for (const char* part : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES",
                             "REPORTING BUGS", "morv-bbs " MORV_VERSION}) {
      EXPECT_NE(text.find(part), std::string::npos) << program << " lacks " << part;
    }
  }
  // The DOS programs where the build installs them, and how DOSBox runs them.
  for (const auto& [program, dos_program] : {std::pair{"adintro", "/ADINTRO.COM"}, {"setconv", "/SETCONV.COM"}}) {
    // The width of 200 leaves room for the installed path on one line, since the search below
    // wants it unbroken.
    std::string text;
    EXPECT_EQ(RunShell(std::string("MANWIDTH=200 man -E UTF-8 -l '") +
                           Installed(ManualPage(program)) + "'",
                       &text),
              0);
    // Searching from the FILES heading on keeps a mention of the path earlier in the page from
    // counting.
    const std::string files = text.substr(text.find("\nFILES\n"));
    EXPECT_NE(files.find(std::string("\n       " MORV_INSTALLED_DOS_DIR) + dos_program + "\n"), std::string::npos)
        << files;
    EXPECT_NE(text.find("dosbox "), std::string::npos) << program;
  }
  std::string report;
  // The report must be empty as well, so a remark that leaves the exit code at 0 still fails the
  // test.
  EXPECT_EQ(RunShell("desktop-file-validate '" + Installed("share/applications/adintro.desktop") + "' 2>&1", &report),
            0);
  EXPECT_EQ(report, "");
  // The metainfo as software centres read it: no error or warning, even pedantic ones.
  const std::string metainfo = Installed("share/metainfo/bbs.morv.adintro.metainfo.xml");
  EXPECT_EQ(RunShell("appstreamcli validate --pedantic --no-net '" + metainfo + "' 2>&1", &report), 0) << report;
  // The line break put before the report lets a tag on its first line match too.
  for (const char* level : {"\nE: ", "\nW: ", "\nP: "}) EXPECT_EQ(("\n" + report).find(level), std::string::npos) << report;
  EXPECT_NE(Slurp(metainfo).find("<release version=\"" MORV_VERSION "\""), std::string::npos);
}

}  // namespace
