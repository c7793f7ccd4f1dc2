// The shared libraries each built program loads, as `ldd` lists them: each program
// loads what its own floor of the platform needs and nothing more.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/shell.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The libraries' names ("libc", "libSDL2-2.0", "ld-linux-x86-64") that the built program
// loads; fails the test when ldd cannot tell.
std::set<std::string> LoadedLibraries(const char* program) {
  std::string listing;
  const std::string command = std::string("ldd ") + MORV_BIN_DIR + "/" + program + " 2>&1";
  EXPECT_EQ(test_support::RunShell(command, &listing), 0) << command << "\n" << listing;
  std::set<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // "libc.so.6 => /lib/...", "linux-vdso.so.1 (0x...)", "/lib64/ld-linux-x86-64.so.2 (0x...)"
    std::istringstream words(line);
    std::string first;
    words >> first;
    const size_t slash = first.rfind('/');
    if (slash != std::string::npos) first.erase(0, slash + 1);
    const size_t so = first.find(".so");
    if (so != std::string::npos && so > 0) names.insert(first.substr(0, so));
  }
  return names;
}

class ProgramLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::string(MORV_PROGRAM_RUNNER).empty()) GTEST_SKIP() << "ldd cannot read a cross build's programs";
  }
};

TEST_F(ProgramLibraries, SetconvLoadsOnlyTheCAndCxxRunTime) {
  std::set<std::string> run_time = {"linux-vdso", "linux-gate", "libc", "libm", "libstdc++", "libgcc_s"};
  if (kSanitized) run_time.insert({"libasan", "libubsan", "libdl", "libpthread", "librt"});
  const std::set<std::string> loaded = LoadedLibraries("setconv");
  EXPECT_TRUE(loaded.count("libc")) << "ldd listed no C library";
  for (const std::string& name : loaded) {
    const bool dynamic_loader = name.rfind("ld-", 0) == 0;
    EXPECT_TRUE(dynamic_loader || run_time.count(name)) << "setconv loads " << name;
  }
}

TEST_F(ProgramLibraries, OnlyTheWindowedProgramLoadsSdl) {
  EXPECT_TRUE(LoadedLibraries("adintro").count("libSDL2-2.0"));
  // and the front ends' shared code is tested without it
  for (const char* program : {"setconv", "adintro-capture", "opl-wav", "front_end_test"}) {
    EXPECT_FALSE(LoadedLibraries(program).count("libSDL2-2.0")) << program << " loads SDL2";
  }
}

}  // namespace
