// The integrity self-check of the built adintro: copies made as distributions make them
// (stripped, installed with -s, the debug information split off) start; copies with a
// changed byte of what the program loads stop with the integrity message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/hosted/loaded_digest.h"
#include "support/setconv_files.h"
#include "support/shell.h"

namespace {

using setconv_test::ScratchDirectory;

// The standard output of a shell command.
std::string Output(const std::string& command) {
  std::string text;
  test_support::RunShell(command, &text);
  return text;
}

// The file offset of a byte inside `name` in `file`, as binutils tell it: 64 bytes into a
// section (".rodata"), or 16 bytes into a function (by its symbol).
long OffsetInside(const std::string& file, const std::string& name) {
  std::string section = name;
  long into = 64;
  if (name[0] != '.') {
    // objdump -t: address, flags, section, size, name
    const std::string symbol = Output("objdump -t " + file + " | awk '$NF == \"" + name + "\" { print $1, $(NF-2) }'");
    const size_t space = symbol.find(' ');
    if (space == std::string::npos) return -1;
    section = symbol.substr(space + 1, symbol.find('\n') - space - 1);
    into = std::strtol(symbol.c_str(), nullptr, 16) + 16;
    // objdump -h: index, name, size, address, load address, file offset
    into -= std::strtol(Output("objdump -h " + file + " | awk '$2 == \"" + section + "\" { print $4 }'").c_str(),
                        nullptr, 16);
  }
  const std::string offset = Output("objdump -h " + file + " | awk '$2 == \"" + section + "\" { print $6 }'");
  return offset.empty() ? -1 : std::strtol(offset.c_str(), nullptr, 16) + into;
}

void FlipByte(const std::string& file, long offset) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(offset);
  const char byte = static_cast<char>(f.get() ^ 0xFF);
  f.seekp(offset);
  f.put(byte);
  ASSERT_TRUE(f.good()) << file << " at " << offset;
}

TEST(SelfCheck, StrippedAndSplitCopiesStartAndAlteredOnesStop) {
  ScratchDirectory directory;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("MORV_RUN_SECONDS", "0.2", 1);
  const std::string built = std::string(MORV_BIN_DIR) + "/adintro";
  const struct {
    const char* what;
    const char* make;     // shell commands that turn the copy "p" into the case
    const char* flip_in;  // then a byte inside this section or function is changed (nullptr: none)
    long flip_at;         // or this byte of the file (-1: none)
    bool strip_after;     // and the copy is stripped afterwards
    bool intact;
  } cases[] = {
      {"as built", "true", nullptr, -1, false, true},
      {"strip", "strip p", nullptr, -1, false, true},
      {"strip --strip-unneeded", "strip --strip-unneeded p", nullptr, -1, false, true},
      {"install -s", "install -s p q && mv q p", nullptr, -1, false, true},
      {"debug information split off",
       "objcopy --only-keep-debug p p.debug && objcopy --strip-debug --remove-section=.comment p && "
       "objcopy --add-gnu-debuglink=p.debug p",
       nullptr, -1, false, true},
      // DrawStarFrame runs only after the check.
      {"a byte of the code", "true", "_Z13DrawStarFramev", -1, false, false},
      {"a byte of the code, stripped", "true", "_Z13DrawStarFramev", -1, true, false},
      {"a byte of the constant data", "true", ".rodata", -1, false, false},
      {"the ELF header's padding", "true", nullptr, 9, false, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(test_support::RunShell("rm -f p p.debug && cp '" + built + "' p && " + c.make), 0) << c.what;
    if (c.flip_in) {
      const long offset = OffsetInside("p", c.flip_in);
      ASSERT_GT(offset, 0) << c.what;
      FlipByte("p", offset);
    }
    if (c.flip_at >= 0) FlipByte("p", c.flip_at);
    if (c.strip_after) {
      ASSERT_EQ(test_support::RunShell("strip p"), 0) << c.what;
    }
    const testing_support::ChildResult run = testing_support::RunProgram(directory.path() + "/p", directory.path());
    const bool refused = run.standard_error.find("integrity self-check failed") != std::string::npos;
    if (c.intact) {
      EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.standard_error;
      EXPECT_FALSE(refused) << c.what;
    } else {
      EXPECT_EQ(run.exit_code, 1) << c.what << ": " << run.standard_error;
      EXPECT_TRUE(refused) << c.what << ": " << run.standard_error;
    }
  }
}

// A file that cannot be opened or read is told apart from one that is read and is no
// sound program file: only the second is an altered program.
TEST(SelfCheck, TheMeasureTellsAFileItCannotReadFromAWrongOne) {
  ScratchDirectory directory;
  const std::string wrong = directory.path() + "/wrong";
  std::ofstream(wrong) << "\x7F" "ELF but nothing after it";
  hosted::LoadedDigest digest;
  int error = -1;
  EXPECT_FALSE(hosted::MeasureProgramFile(wrong.c_str(), &digest, &error));
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(hosted::MeasureProgramFile((directory.path() + "/none").c_str(), &digest, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(hosted::MeasureProgramFile(directory.path().c_str(), &digest, &error));
  EXPECT_EQ(error, EISDIR);
  // No file handle left (ulimit -n).
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const std::string built = std::string(MORV_BIN_DIR) + "/adintro";
  int lowest_free = 0;
  while (::fcntl(lowest_free, F_GETFD) != -1) ++lowest_free;
  rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);  // an open takes the lowest free number
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool measured = hosted::MeasureProgramFile(built.c_str(), &digest, &error);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_FALSE(measured);
  EXPECT_EQ(error, EMFILE);
  EXPECT_TRUE(hosted::MeasureProgramFile(built.c_str(), &digest, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(digest.markers, 1);
}

// Where the program cannot read its own file (no /proc here: a mount namespace of its
// own with an empty /proc), it is not called altered: it says the check cannot be made,
// and why, and the intro runs.
TEST(SelfCheck, AFileThatCannotBeReadIsNotCalledAltered) {
  if (std::string(MORV_PROGRAM_RUNNER) != "") GTEST_SKIP() << "the emulator needs /proc itself";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer build reads its options, and checks for leaks, through /proc";
#endif
  if (test_support::RunShell("unshare -r -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  ScratchDirectory directory;
  const std::string built = std::string(MORV_BIN_DIR) + "/adintro";
  std::string errors;
  const int code = test_support::RunShell(
      "cd '" + directory.path() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MORV_RUN_SECONDS=0.2 "
      "unshare -r -m sh -c 'mount -t tmpfs none /proc && exec " + test_support::ProgramCommand(built) +
          " </dev/null 2>&1 >/dev/null'",
      &errors);
  EXPECT_EQ(code, 0) << errors;
  EXPECT_EQ(errors.find("altered"), std::string::npos) << errors;
  EXPECT_NE(errors.find("adintro: the integrity self-check cannot read this program file (/proc/self/exe: No such "
                        "file or directory); running unchecked."),
            std::string::npos)
      << errors;
}

}  // namespace
