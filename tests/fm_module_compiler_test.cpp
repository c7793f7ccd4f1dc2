// fm-module-compiler: the bytes it makes from a small source, and the errors it reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fm_player.h"
#include "support/shell.h"

namespace {

// Runs the compiler program through the shell on small module sources and checks its exit code,
// its messages and the files it leaves. The first three tests go through one helper that writes
// the source, runs the tool and reads back each output; the last builds a folder of its own and
// calls the tool directly, because it varies the file names themselves. Exit code 1 goes with a
// source that cannot be compiled, 2 with a command line that is refused. The same sample tune
// serves as the good input throughout.
struct Result {
  int exit_code;
  std::string errors;
  std::vector<uint8_t> module;  // the --binary output
  std::string source;           // the generated C++
};

// Never fails by itself: a file the tool did not write is read as empty, so callers look at
// exit_code first. A caller's extra replaces the default as a whole, so it has to bring its own
// --bytes.
Result Compile(const std::string& text, const std::string& extra = "--bytes 8000") {
  // Each test has files of its own: CTest runs the tests in parallel.
  const std::string dir = ::testing::TempDir() + "/" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string in = dir + ".fmod.txt", out = dir + ".cpp", bin = dir + ".bin", err = dir + ".err";
  // Calls within one test share these names. Without this, the binary of an earlier call would be
  // taken for the output of a call that failed, and the checks for an empty module would mean
  // nothing.
  std::remove(bin.c_str());
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // tool starts.
  std::ofstream(in) << text;
  const std::string command = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/fm-module-compiler") +
                              " " + in + " " + out + " --symbol Tune --binary " + bin + " " + extra + " 2>" + err;
  const int status = std::system(command.c_str());
  Result r;
  // -1 stands for a shell that did not exit normally or could not be started; no test expects it.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(err);
  r.errors.assign(std::istreambuf_iterator<char>(e), {});
  std::ifstream b(bin, std::ios::binary);
  r.module.assign(std::istreambuf_iterator<char>(b), {});
  std::ifstream s(out);
  r.source.assign(std::istreambuf_iterator<char>(s), {});
  return r;
}

// Row numbers are hexadecimal: 3F is row 63, the last of the pattern. Instruments 0 and 1, pattern
// 0 and rows 01 to 3E are left out on purpose, to show what the gaps become.
const char kTune[] = R"(# a comment line
instrument 2 "test"   # a comment after a blank
  carrier   tremolo=1 vibrato=0 sustain=1 ksr=1 multiple=3 ksl=2 attenuation=17 attack=12 decay=5 sustain_level=9 release=4 waveform=2
  modulator multiple=15 attenuation=63 attack=1 decay=2 sustain_level=3 release=15 waveform=3
  channel   feedback=5 connection=additive fine_tune=7
order 1 jump 0 end 3
pattern 1
00 | C-0 .. | C#4 F1 | B-7 .. | === 2F | ins 7F | A-2 C1 | --- D0 | G#3 .. | --- 01 |
3F | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | E-1 B8 |
)";

TEST(FmModuleCompiler, MakesTheModuleBytes) {
  const Result r = Compile(kTune);
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // Pattern 0 takes up room though the source never defines it, since a pattern's place follows
  // from its number. The 3 after the end mark in the order list adds no patterns.
  ASSERT_EQ(r.module.size(), FmPatternOffset + 2u * FmPatternBytes);  // patterns 0 and 1
  const uint8_t* ins = &r.module[2 * FmInstrumentBytes];
  const std::vector<uint8_t> record(ins, ins + FmInstrumentBytes);
  // Carrier and modulator bytes alternate. Carrier flags 1, 0, 1, 1 over multiple 3 give B3; ksl 2
  // and attenuation 17 give 2 << 6 | 17 = 91h; attack 12 and decay 5 give C5. Feedback 5 with
  // additive gives 5 << 1 | 1 = 0B, and fine tune 7 sits in the high nibble, 70h. Fields the
  // modulator leaves out count as 0.
  EXPECT_EQ(record, (std::vector<uint8_t>{0xB3, 0x0F, 0x91, 0x3F, 0xC5, 0x12, 0x94, 0x3F, 0x0B,
                                          0x02, 0x03, 0x70}));
  for (int i = 0; i < 2 * FmInstrumentBytes; ++i) EXPECT_EQ(r.module[i], 0);
  const std::vector<uint8_t> order(r.module.begin() + FmOrderOffset,
                                   r.module.begin() + FmOrderOffset + 5);
  // A jump is stored as 80h plus its target and the end as FFh; an entry may follow the end, and
  // the unused ones are 0.
  EXPECT_EQ(order, (std::vector<uint8_t>{1, 0x80, 0xFF, 3, 0}));
  const uint8_t* row0 = &r.module[FmPatternOffset + FmPatternBytes];
  const std::vector<uint8_t> cells(row0, row0 + FmRowBytes);
  // Two bytes a cell, note then effect. A note is 12 * octave + semitone + 1: C#4 is 48 + 2 = 50
  // and B-7 is 84 + 12 = 96. Key off (===) is 7Fh, an instrument change is 80h with the number in
  // the effect byte, and both dashes and dots become 0.
  EXPECT_EQ(cells, (std::vector<uint8_t>{1, 0x00, 50, 0xF1, 96, 0x00, 0x7F, 0x2F, 0x80, 0x7F,
                                         34, 0xC1, 0, 0xD0, 45, 0x00, 0, 0x01}));
  const uint8_t* row63 = row0 + 63 * FmRowBytes;
  // The ninth cell begins at byte 8 * 2 = 16; E-1 is 12 + 5 = 17.
  EXPECT_EQ(row63[16], 17);
  EXPECT_EQ(row63[17], 0xB8);
  // The C++ array has the asked size, aligned, and begins with the module's bytes.
  EXPECT_NE(r.source.find("alignas(16) const uint8_t Tune[8000] = {"), std::string::npos);
  EXPECT_NE(r.source.find("0x00, 0x00, 0xB3, 0x0F"), std::string::npos);
}

TEST(FmModuleCompiler, ReportsErrorsWithTheirLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string order = "order 0 end\n";
  const Case cases[] = {
      {order + "pattern 0\n00 | H-1 .. | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | "
               "--- .. | --- .. |\n",
       ":3: not a note: 'H-1'"},
      {order + "pattern 0\n00 | C-1 .. | --- .. |\n", ":3: a row needs nine cells"},
      {order + "pattern 0\n05 | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | "
               "--- .. | --- .. |\n04 | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | "
               "--- .. | --- .. | --- .. |\n",
       ":4: rows must go up"},
      {order + "instrument 0 \"x\"\n  carrier attenuation=64\n", ":3: '64' is out of range 0-63"},
      {order + "instrument 0 \"x\"\n  carrier volume=3\n", ":3: unknown field 'volume'"},
      {order + "instrument 0 \"x\"\n  carrier attenuation=1\n", ":2: instrument 0 needs"},
      {"pattern 0\n", ":1: no order list"},
      {"order 0 jump 49 end\n", ":1: '49' is out of range 0-48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = Compile(c.text);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_TRUE(r.module.empty());
  }
  // A module larger than the room given for it.
  const Result big = Compile(kTune, "--bytes 3000");
  // The room is checked against the finished size, so this is an error of the source, 1, and not
  // of the option, 2.
  EXPECT_EQ(big.exit_code, 1);
  EXPECT_NE(big.errors.find("needs 3891 bytes, more than 3000"), std::string::npos) << big.errors;
}

TEST(FmModuleCompiler, TakesOnlyAWholeByteCountWithinItsLimit) {
  // One past the limit, a number too big for 32 bits, trailing letters, signs and hexadecimal:
  // each must be refused whole, not cut down to the digits that can be read.
  for (const char* count : {"99999999999", "1048577", "12abc", "-5", "0", "+8000", "0x100"}) {
    SCOPED_TRACE(count);
    const Result r = Compile(kTune, std::string("--bytes ") + count);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.errors.find(std::string("--bytes wants a whole number from 1 to 1048576, not '") + count + "'"),
              std::string::npos)
        << r.errors;
    EXPECT_TRUE(r.module.empty());
  }
  // The limit itself, 1048576, is still accepted.
  EXPECT_EQ(Compile(kTune, "--bytes 1048576").exit_code, 0);
}

// The symbol and the header are written into the C++ file, so only an identifier and a
// plain header name are taken: nothing else can reach the build through them. A folder,
// a source past the size limit and an output that is the source are refused too, and
// no file is written for any of them.
TEST(FmModuleCompiler, RefusesWhatWouldGoWrongBeforeWritingAnything) {
  const std::string dir = ::testing::TempDir() + "/fm-refusals";
  // Files from an earlier run would make the link below fail and spoil the listing at the end.
  ASSERT_EQ(test_support::RunShell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/folder'"), 0);
  const std::string source = dir + "/tune.fmod.txt";
  std::ofstream(source) << kTune;
  // A hard link gives the source a second name with nothing in common with the first, so comparing
  // path texts cannot tell that the output would overwrite it.
  ASSERT_EQ(::link(source.c_str(), (dir + "/also.txt").c_str()), 0);
  const std::string tool = test_support::ProgramCommand(std::string(MORV_BIN_DIR) + "/fm-module-compiler");
  const std::string out = dir + "/out.cpp";
  struct Case {
    std::string arguments;
    int exit_code;
    std::string message;
  };
  // /dev/zero never ends, so that case finishes only if the tool stops reading at its limit.
  const Case cases[] = {
      {source + " " + out + " --bytes 8000 --symbol 'Tune[1]; int Evil'", 2,
       "--symbol wants a C++ identifier (letters, digits, '_'), not 'Tune[1]; int Evil'"},
      {source + " " + out + " --bytes 8000 --symbol 1Tune", 2, "--symbol wants a C++ identifier"},
      {source + " " + out + " --bytes 8000 --symbol Tune --include 'a.h\"\n#include \"b.h'", 2,
       "--include wants a header name such as 'adintro/music.h', not 'a.h\"\n#include \"b.h'"},
      {source + " " + out + " --bytes 8000 --symbol Tune --include ../secret.h", 2, "--include wants a header name"},
      {source + " " + out + " --bytes 8000 --symbol Tune --include /etc/passwd", 2, "--include wants a header name"},
      {source + " " + out + " --bytes 8000 --symbol Tune --include 'a b.h'", 2, "--include wants a header name"},
      {dir + "/folder " + out + " --bytes 8000 --symbol Tune", 1,
       dir + "/folder: Is a directory, not a module's source"},
      {"/dev/zero " + out + " --bytes 8000 --symbol Tune", 1, "/dev/zero: longer than 8 MiB, more than a module's source"},
      {source + " " + source + " --bytes 8000 --symbol Tune", 2, source + " is the source " + source + " itself"},
      {source + " " + dir + "/./also.txt --bytes 8000 --symbol Tune", 2, "is the source"},
      {source + " " + out + " --bytes 8000 --symbol Tune --binary " + source, 2, "is the source"},
      {source + " " + out + " --bytes 8000 --symbol Tune --binary " + out, 2, "OUTPUT and --binary name the same file"},
      // An empty name names no file: it is no way to leave an option out.
      {source + " " + out + " --bytes 8000 --symbol Tune --binary ''", 2, "--binary wants a value, not an empty one"},
      {source + " '' --bytes 8000 --symbol Tune", 2, "SOURCE and OUTPUT want file names, not empty ones"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string errors;
    // The order of the redirections matters: errors go to the captured output first, then normal
    // output is dropped. The other way round both would be lost.
    const int code = test_support::RunShell("{ " + tool + " " + c.arguments + "; } 2>&1 >/dev/null", &errors);
    EXPECT_EQ(code, c.exit_code);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // Checked after each case, as they share this output name and the first file written would
    // stay for the rest.
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << "written anyway";
    std::ifstream in(source);
    // Several cases name the source as an output, so a refusal that came too late would show here
    // as changed text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTune);
  }
  // What the build passes is taken, and only the files asked for are there afterwards.
  ASSERT_EQ(test_support::RunShell(tool + " " + source + " " + out + " --bytes 8000 --symbol Intro_Module2 --include adintro/music.h"),
            0);
  std::ifstream generated(out);
  const std::string text(std::istreambuf_iterator<char>(generated), {});
  EXPECT_NE(text.find("#include \"adintro/music.h\"\n"), std::string::npos);
  EXPECT_NE(text.find("alignas(16) const uint8_t Intro_Module2[8000] = {"), std::string::npos);
  std::string listing;
  test_support::RunShell("ls -A '" + dir + "'", &listing);
  // ls -A lists dot files too, so a hidden temporary file left behind would also fail this.
  EXPECT_EQ(listing, "also.txt\nfolder\nout.cpp\ntune.fmod.txt\n");
}

}  // namespace
