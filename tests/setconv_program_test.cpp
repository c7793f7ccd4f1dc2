// The built setconv as the operator starts it: a child process in a new session, so its
// screen text comes on standard error and its failure report on standard output. On a
// small tmpfs (where this test may mount one) a full disk and a read-only disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "support/setconv_files.h"

namespace {

using namespace setconv_test;
using testing_support::ChildResult;
using testing_support::RunProgram;
namespace fs = std::filesystem;

const std::string kProgram = std::string(MORV_BIN_DIR) + "/setconv";

const OldSetRecord kOldSet = MakeOldSetRecord(31);
const OldCfgRecord kOldCfg = MakeOldCfgRecord(32);
const Bytes kSetBytes = ToBytes(kOldSet);
const Bytes kCfgBytes = ToBytes(kOldCfg);
const Bytes kEarlierConfig(13874, 0x5C);

const char kMissingSet[] =
    "Bitte dieses Programm in dem Verzeichniss starten,\n"
    "in dem sich die Datei KVT&ROD.SET befindet.\n";
// The notes as a UTF-8 terminal shows them (a line ends in LF on Linux).
const char kNotes[] =
    "\n"
    "Achten Sie bitte darauf, vor dem ersten Programmstart neu zu Konfigurieren.\n"
    "Ein Aufruf des Programmes KVT&CFG ist leidergottes unvermeidbar.\n"
    "Achten Sie im Speziellen auf die Einstellungen in den einzelnen FileAreas\n"
    "BANNER und WERBUNG, die nun ma\u00DFgeblich aus dem Hauptmen\u00FC bestimmt werden.\n";

TEST(SetconvProgram, ConvertsAndShowsItsNotesInUtf8) {
  ScratchDirectory directory;
  WriteFile("kvt&rod.set", kSetBytes);
  WriteFile("kvt&rod.cfg", kCfgBytes);
  const ChildResult run = RunProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, kNotes);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(ListDirectory(), std::vector<std::string>{"CONFIG.KVT"});
  EXPECT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));

  const ChildResult again = RunProgram(kProgram, directory.path());
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.standard_error, kMissingSet);
}

TEST(SetconvProgram, ReportsAFailureOnStandardOutputWithItsExitCode) {
  ScratchDirectory directory;
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  WriteFile("KVT&ROD.OLD", Bytes{1});
  const ChildResult run = RunProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.standard_output, "Runtime error 005 at 0000:0092.\r\n");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(ReadFile("KVT&ROD.SET"), kSetBytes);
}

// Started by cron or `setsid` with standard handles closed, the program must not let a
// file it opens take a handle's number: its report would be written into the file.
TEST(SetconvProgram, ClosedStandardHandlesNeverReceiveWhatIsMeantForThem) {
  struct Case {
    const char* what;
    size_t set_bytes, cfg_bytes;
    bool close_input, close_output, close_error;
    int exit_code;
  };
  const Case cases[] = {
      {"short CFG, output closed", 5684, 1000, false, true, false, 100},
      {"short SET, output closed", 1000, 1280, false, true, false, 100},
      {"short CFG, all closed", 5684, 1000, true, true, true, 100},
      {"conversion, all closed", 5684, 1280, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    const Bytes set(kSetBytes.begin(), kSetBytes.begin() + static_cast<long>(c.set_bytes));
    const Bytes cfg(kCfgBytes.begin(), kCfgBytes.begin() + static_cast<long>(c.cfg_bytes));
    WriteFile("KVT&ROD.SET", set);
    WriteFile("KVT&ROD.CFG", cfg);
    testing_support::ChildOptions options;
    options.close_input = c.close_input;
    options.close_output = c.close_output;
    options.close_error = c.close_error;
    const ChildResult run = RunProgram(kProgram, directory.path(), {}, options);
    ASSERT_EQ(run.exit_code, c.exit_code) << testing_support::DescribeEnd(run);
    if (c.exit_code == 0) {
      EXPECT_EQ(ListDirectory(), std::vector<std::string>{"CONFIG.KVT"});
      EXPECT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));
    } else {
      EXPECT_EQ(ListDirectory(), (std::vector<std::string>{"KVT&ROD.CFG", "KVT&ROD.OLD"}));
      EXPECT_EQ(ReadFile("KVT&ROD.OLD"), set);
      EXPECT_EQ(ReadFile("KVT&ROD.CFG"), cfg);
      EXPECT_EQ(run.standard_error, "");  // no screen text, and the report is not here
    }
  }
}

// Ctrl-C at any moment, as often as a key repeats or faster: the run ends as Ctrl-Break
// (255, "^C") or, when the breaks come too late to matter, as it would have (0); never by
// a crash or a fault of its own.
TEST(SetconvProgram, CtrlCAtAnyMomentEndsTheRunCleanly) {
  ScratchDirectory directory;
  int breaks = 0;
  for (int run_number = 0; run_number < 200; ++run_number) {
    testing_support::ChildOptions options;
    options.sigint_every_us = 500;
    options.timeout_ms = 20000;
    const ChildResult run = RunProgram(kProgram, directory.path(), {}, options);
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 255)
        << "run " << run_number << ": " << testing_support::DescribeEnd(run);
    if (run.exit_code == 255) {
      ++breaks;
      EXPECT_TRUE(run.standard_error.ends_with("^C\n")) << run.standard_error;
    }
  }
  EXPECT_GT(breaks, 0);
  EXPECT_EQ(ListDirectory(), std::vector<std::string>{});
}

// A FIFO or a device in the place of a file (here FIFOs, which would block any read):
// the call that would use it fails at once, as DOS fails a device it cannot use, and
// nothing is lost.
TEST(SetconvProgram, AFifoInPlaceOfAFileFailsAtOnceAndLosesNothing) {
  struct Case {
    const char* fifo;
    int exit_code;
    const char* report;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"KVT&ROD.CFG", 161, "Runtime error 161 at 0000:00B4.\r\n", {"CONFIG.KVT", "KVT&ROD.CFG", "KVT&ROD.OLD"}},
      {"KVT&ROD.SET", 161, "Runtime error 161 at 0000:00F6.\r\n", {"CONFIG.KVT", "KVT&ROD.CFG", "KVT&ROD.OLD"}},
      {"CONFIG.$$$", 160, "Runtime error 160 at 0000:0147.\r\n",
       {"CONFIG.$$$", "CONFIG.KVT", "KVT&ROD.CFG", "KVT&ROD.OLD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    WriteFile("CONFIG.KVT", kEarlierConfig);
    unlink(c.fifo);
    ASSERT_EQ(mkfifo(c.fifo, 0644), 0);
    testing_support::ChildOptions options;
    options.timeout_ms = 20000;
    const ChildResult run = RunProgram(kProgram, directory.path(), {}, options);
    ASSERT_FALSE(run.timed_out) << "setconv waited on the FIFO";
    EXPECT_EQ(run.exit_code, c.exit_code) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.standard_output, c.report);
    EXPECT_EQ(ListDirectory(), c.left);
    EXPECT_EQ(ReadFile("CONFIG.KVT"), kEarlierConfig);
    if (std::string(c.fifo) != "KVT&ROD.SET") {
      EXPECT_EQ(ReadFile("KVT&ROD.OLD"), kSetBytes);
    }
    if (std::string(c.fifo) != "KVT&ROD.CFG") {
      EXPECT_EQ(ReadFile("KVT&ROD.CFG"), kCfgBytes);
    }
  }
}

// A Linux directory can hold KVT&ROD.SET beside kvt&rod.set; converting one would leave
// the other for the next run, which would replace the operator's CONFIG.KVT with it.
TEST(SetconvProgram, TwoFilesOfOneDosNameStopTheRunBeforeAnythingChanges) {
  struct Case {
    const char* second;  // beside KVT&ROD.SET and KVT&ROD.CFG
    const char* report;
    const char* named;
  };
  const Case cases[] = {
      {"kvt&rod.set", "Runtime error 080 at 0000:0058.\r\n", "(KVT&ROD.SET, kvt&rod.set)"},
      {"Kvt&Rod.Cfg", "Runtime error 080 at 0000:0075.\r\n", "(KVT&ROD.CFG, Kvt&Rod.Cfg)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    WriteFile(c.second, Bytes(6000, 0x77));
    const std::string before = DescribeDirectory();
    const ChildResult run = RunProgram(kProgram, directory.path());
    EXPECT_EQ(run.exit_code, 80) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.standard_output, c.report);
    EXPECT_NE(run.standard_error.find(c.named), std::string::npos) << run.standard_error;
    EXPECT_EQ(DescribeDirectory(), before);
  }
}

// Run as root in a directory that others may write, a planted link under any of the
// names the converter uses (in any case, dangling or not) must not let it read, write,
// create or remove anything elsewhere: the link is a file it cannot use (5), and the
// run ends where it stands, the link untouched.
TEST(SetconvProgram, APlantedLinkIsNeverFollowed) {
  struct Case {
    const char* link;
    bool dangling;  // to a name that does not exist outside the directory
    const char* report;
    std::vector<std::string> left;
  };
  const std::vector<std::string> renamed = {"KVT&ROD.CFG", "KVT&ROD.OLD"};
  auto plus = [](std::vector<std::string> names, const std::string& name) {
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  };
  const Case cases[] = {
      {"KVT&ROD.SET", false, "Runtime error 005 at 0000:0092.\r\n", {"KVT&ROD.CFG", "KVT&ROD.SET"}},
      {"KVT&ROD.CFG", false, "Runtime error 005 at 0000:00B4.\r\n", renamed},
      {"kvt&rod.old", true, "Runtime error 005 at 0000:0092.\r\n",
       {"KVT&ROD.CFG", "KVT&ROD.SET", "kvt&rod.old"}},
      {"CONFIG.$$$", false, "Runtime error 005 at 0000:0147.\r\n", plus(renamed, "CONFIG.$$$")},
      {"config.$$$", true, "Runtime error 005 at 0000:0147.\r\n", plus(renamed, "config.$$$")},
      {"CONFIG.KVT", false, "Runtime error 005 at 0000:018E.\r\n", plus(renamed, "CONFIG.KVT")},
      {"Config.Kvt", true, "Runtime error 005 at 0000:018E.\r\n", plus(renamed, "Config.Kvt")},
  };
  ScratchDirectory elsewhere;  // outside the converter's directory
  const std::string victim = elsewhere.path() + "/victim";
  const Bytes victim_bytes(1280, 0x42);  // long enough for any record that is read
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ScratchDirectory directory;
    const std::string target = c.dangling ? elsewhere.path() + "/made" : victim;
    {
      std::FILE* out = std::fopen(victim.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(victim_bytes.data(), 1, victim_bytes.size(), out);
      std::fclose(out);
      ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    }
    if (std::string(c.link) != "KVT&ROD.SET") WriteFile("KVT&ROD.SET", kSetBytes);
    if (std::string(c.link) != "KVT&ROD.CFG") WriteFile("KVT&ROD.CFG", kCfgBytes);
    ASSERT_EQ(symlink(target.c_str(), c.link), 0);

    const ChildResult run = RunProgram(kProgram, directory.path());
    EXPECT_EQ(run.exit_code, 5) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.standard_output, c.report);
    EXPECT_EQ(ListDirectory(), c.left);
    // The link is as it was, and nothing outside was touched.
    char read_back[4096] = {};
    EXPECT_GT(readlink(c.link, read_back, sizeof read_back - 1), 0) << c.link << " is no link now";
    EXPECT_EQ(std::string(read_back), target);
    EXPECT_EQ(ReadFile(victim), victim_bytes);
    struct stat status {};
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_NE(access((elsewhere.path() + "/made").c_str(), F_OK), 0) << "a file was made outside";
    for (const char* name : {"KVT&ROD.SET", "KVT&ROD.OLD"}) {
      if (std::string(name) != c.link && ReadFile(name)) {
        EXPECT_EQ(ReadFile(name), kSetBytes);
      }
    }
    if (std::string(c.link) != "KVT&ROD.CFG") {
      EXPECT_EQ(ReadFile("KVT&ROD.CFG"), kCfgBytes);
    }
  }
}

// CONFIG.KVT is never readable by anyone who could not read both old files; one that it
// replaces keeps its mode and, when root converts, its owner and group, unless that
// owner could not read the old files.
TEST(SetconvProgram, TheNewFileIsNeverMoreReadableThanTheOldOnes) {
  struct Case {
    const char* what;
    mode_t set_mode, cfg_mode;
    uid_t files_owner;           // of the old files
    bool earlier;                // a CONFIG.KVT to replace
    mode_t earlier_mode;
    uid_t earlier_owner;
    gid_t earlier_group;
    mode_t mode;                 // what CONFIG.KVT then has
    uid_t owner;
    gid_t group;
  };
  const bool root = geteuid() == 0;
  const uid_t me = geteuid();
  const gid_t my_group = getegid();
  const uid_t other = root ? 4321 : me;
  const gid_t other_group = root ? 4321 : my_group;
  const Case cases[] = {
      {"a private CFG file", 0644, 0600, me, false, 0, 0, 0, 0600, me, my_group},
      {"group-readable files", 0640, 0660, me, false, 0, 0, 0, 0640, me, my_group},
      {"a replaced file keeps its mode", 0644, 0644, me, true, 0604, me, my_group, 0604, me, my_group},
      {"but gains no read bit", 0600, 0644, me, true, 0664, me, my_group, 0620, me, my_group},
      {"and keeps its owner", 0600, 0600, other, true, 0600, other, other_group, 0600, other, other_group},
      {"unless the owner could not read the old files", 0600, 0600, me, true, 0644, other, other_group,
       0600, me, other_group},
  };
  const mode_t previous_mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root && (c.files_owner != me || c.earlier_owner != me)) continue;
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes, c.set_mode);
    WriteFile("KVT&ROD.CFG", kCfgBytes, c.cfg_mode);
    ASSERT_EQ(chown("KVT&ROD.SET", c.files_owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown("KVT&ROD.CFG", c.files_owner, static_cast<gid_t>(-1)), 0);
    if (c.earlier) {
      WriteFile("CONFIG.KVT", kEarlierConfig, c.earlier_mode);
      ASSERT_EQ(chown("CONFIG.KVT", c.earlier_owner, c.earlier_group), 0);
    }
    const ChildResult run = RunProgram(kProgram, directory.path());
    ASSERT_EQ(run.exit_code, 0) << testing_support::DescribeEnd(run);
    struct stat status {};
    ASSERT_EQ(stat("CONFIG.KVT", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode) << std::oct << (status.st_mode & 07777);
    EXPECT_EQ(status.st_uid, c.owner);
    EXPECT_EQ(status.st_gid, c.group);
    EXPECT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));
  }
  umask(previous_mask);
}

// The path of a program on PATH, or "".
std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = directory + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The environment for a program under strace: a sanitizer build's leak check cannot run
// under ptrace, so it is turned off there (the other checks stay).
std::string UntracedLeakCheckOptions() {
  const char* options = getenv("ASAN_OPTIONS");
  return std::string(options != nullptr ? options : "") + (options != nullptr ? ":" : "") + "detect_leaks=0";
}

// setconv under strace, with its first fsync (the commit of the new record) held for
// 0.7 s; `signal_number` is sent to it while the commit waits. Returns the wait status,
// or -1 when the commit was never seen (strace cannot trace here).
int RunWithHeldCommit(const std::string& strace, const std::string& directory, int signal_number) {
  const std::string trace = directory + "/../" + fs::path(directory).filename().string() + ".trace";
  std::vector<std::string> environment = {"ASAN_OPTIONS=" + UntracedLeakCheckOptions()};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("ASAN_OPTIONS=", 0) != 0) environment.push_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execle(strace.c_str(), strace.c_str(), "-f", "-qq", "-o", trace.c_str(), "-e", "trace=fsync", "-e",
           "inject=fsync:delay_enter=700000:when=1", kProgram.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  // The trace names the thread in the held call; a signal sent to it goes to its process.
  pid_t thread = 0;
  for (int tries = 0; tries < 1000 && thread == 0; ++tries) {
    usleep(10000);
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("fsync(") != std::string::npos) thread = static_cast<pid_t>(std::stol(line));
    }
    int status = 0;
    if (thread == 0 && waitpid(child, &status, WNOHANG) == child) {
      unlink(trace.c_str());
      return -1;
    }
  }
  if (thread != 0) kill(thread, signal_number);
  int status = 0;
  waitpid(child, &status, 0);
  unlink(trace.c_str());
  return thread != 0 ? status : -1;
}

// SIGTERM or SIGHUP while the new record is committed: the few milliseconds of file work
// are finished before the program ends (with 128 + the signal's number), so no
// CONFIG.$$$ is left and the settings are converted.
TEST(SetconvProgram, AnEndingSignalWaitsUntilTheFileWorkIsDone) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty() || std::string(MORV_PROGRAM_RUNNER) != "") GTEST_SKIP() << "no strace to hold the commit";
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    WriteFile("CONFIG.KVT", kEarlierConfig);
    const int status = RunWithHeldCommit(strace, directory.path(), signal_number);
    if (status == -1) GTEST_SKIP() << "strace cannot trace here";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    EXPECT_EQ(ListDirectory(), std::vector<std::string>{"CONFIG.KVT"});
    EXPECT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));
  }
}

// With standard output or error a pipe whose reader has gone, a write there fails like
// any other, and the run ends with its code instead of dying of SIGPIPE: a failed run
// with its own code (its report is lost), a run whose screen lines cannot be written with
// 160 (write fault) after the conversion.
TEST(SetconvProgram, ADeadPipeIsAWriteErrorNotADeath) {
  struct Case {
    const char* what;
    size_t cfg_bytes;
    bool dead_output, dead_error;
    int exit_code;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"short CFG, output dead", 1000, true, false, 100, {"KVT&ROD.CFG", "KVT&ROD.OLD"}},
      {"conversion, error dead", 1280, false, true, 160, {"CONFIG.KVT"}},
      {"conversion, both dead", 1280, true, true, 160, {"CONFIG.KVT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", Bytes(kCfgBytes.begin(), kCfgBytes.begin() + static_cast<long>(c.cfg_bytes)));
    testing_support::ChildOptions options;
    options.dead_output = c.dead_output;
    options.dead_error = c.dead_error;
    const ChildResult run = RunProgram(kProgram, directory.path(), {}, options);
    EXPECT_EQ(run.signal, 0) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.exit_code, c.exit_code) << testing_support::DescribeEnd(run);
    if (c.exit_code == 160 && !c.dead_output) {
      EXPECT_EQ(run.standard_output, "Runtime error 160 at 0001:0136.\r\n");
    }
    EXPECT_EQ(ListDirectory(), c.left);
  }
}

// SIGTERM or SIGHUP at a random moment of a conversion, in many runs: the settings are
// left untouched (the signal came before the first file call) or converted whole (it
// came during or after the file work), and never is a CONFIG.$$$ or a KVT&ROD.OLD left.
TEST(SetconvProgram, AnEndingSignalAtAnyMomentLeavesNoHalfDoneWork) {
  std::minstd_rand random(20261230);
  const std::vector<std::string> untouched = {"KVT&ROD.CFG", "KVT&ROD.SET"};
  const std::vector<std::string> converted = {"CONFIG.KVT"};
  // The signals come anywhere in the time that a whole run takes here, and a little after.
  int run_us = 0;
  {
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram(kProgram, directory.path()).exit_code, 0);
    run_us = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  }
  int ended_by_signal = 0, ended_converted = 0;
  for (int run_number = 0; run_number < 200; ++run_number) {
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    testing_support::ChildOptions options;
    options.signal_number = run_number % 2 == 0 ? SIGTERM : SIGHUP;
    options.signal_at_us = static_cast<int>(random() % static_cast<unsigned>(run_us * 3 / 2 + 1));
    options.timeout_ms = 20000;
    const ChildResult run = RunProgram(kProgram, directory.path(), {}, options);
    const std::vector<std::string> left = ListDirectory();
    SCOPED_TRACE("run " + std::to_string(run_number) + ", " + strsignal(options.signal_number) + " after " +
                 std::to_string(options.signal_at_us) + " us: " + testing_support::DescribeEnd(run));
    ASSERT_TRUE(left == untouched || left == converted) << DescribeDirectory();
    if (left == converted) {
      ASSERT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));
      ++ended_converted;
    }
    // Ended by the signal before the program took it, by the program with 128 + its
    // number, or after the run was over.
    const bool by_signal = run.signal == options.signal_number ||
                           run.exit_code == 128 + options.signal_number;
    ASSERT_TRUE(by_signal || (run.exit_code == 0 && left == converted));
    if (by_signal) ++ended_by_signal;
  }
  EXPECT_GT(ended_by_signal, 0);
  EXPECT_GT(ended_converted, 0);
}

// An I/O error or an interrupted call, injected by strace into the real program's system
// calls: only "no such entry" makes a file absent, any other failure is the failed step
// with its code, and an interrupted call is made again.
TEST(SetconvProgram, AnIoErrorIsNoMissingFileAndAnInterruptedCallIsMadeAgain) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty() || std::string(MORV_PROGRAM_RUNNER) != "") GTEST_SKIP() << "no strace to inject faults";
  struct Case {
    const char* what;
    std::string path;  // the calls on it only ("" the directory: those by its descriptor)
    const char* calls;
    const char* inject;
    int exit_code;
    const char* report;
    std::vector<std::string> left;
  };
  const std::vector<std::string> untouched = {"KVT&ROD.CFG", "KVT&ROD.SET"};
  const std::vector<std::string> converted = {"CONFIG.KVT"};
  const Case cases[] = {
      {"listing fails", "", "getdents64", "getdents64:error=EIO:when=1", 162,
       "Runtime error 162 at 0000:0058.\r\n", untouched},
      {"status of KVT&ROD.CFG fails", "KVT&ROD.CFG", "%%stat", "%%stat:error=EIO", 162,
       "Runtime error 162 at 0000:0075.\r\n", untouched},
      // The third on the file: found by the search, found by the open, opened.
      {"status of the opened KVT&ROD.CFG fails", "KVT&ROD.CFG", "%%stat", "%%stat:error=EIO:when=3", 162,
       "Runtime error 162 at 0000:00B4.\r\n", {"KVT&ROD.CFG", "KVT&ROD.OLD"}},
      {"listing interrupted", "", "getdents64", "getdents64:error=EINTR:when=1", 0, "", converted},
      {"opens interrupted", "", "openat", "openat:error=EINTR:when=1..6", 0, "", converted},
      {"commit interrupted", "", "fsync", "fsync:error=EINTR:when=1", 0, "", converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    const std::string traced = directory.path() + (c.path.empty() ? "" : "/" + c.path);
    testing_support::ChildOptions options;
    options.argv = {strace, "-f", "-qq", "-o", "/dev/null", "-P", traced, "-e", std::string("trace=") + c.calls,
                    "-e", std::string("inject=") + c.inject, kProgram};
    options.directory = directory.path();
    options.environment = {{"ASAN_OPTIONS", UntracedLeakCheckOptions()}};
    const ChildResult run = testing_support::RunChild(options);
    if (run.standard_error.find("strace:") != std::string::npos) GTEST_SKIP() << run.standard_error;
    EXPECT_EQ(run.exit_code, c.exit_code) << testing_support::DescribeEnd(run);
    EXPECT_EQ(run.standard_output, c.report);
    EXPECT_EQ(ListDirectory(), c.left);
    if (c.exit_code == 0) {
      EXPECT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));
    }
  }
}

// Under `ulimit -f` a write that passes the limit falls short like one on a full disk.
TEST(SetconvProgram, AFileSizeLimitIsReportedLikeAFullDisk) {
  ScratchDirectory directory;
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  WriteFile("CONFIG.KVT", kEarlierConfig);
  testing_support::ChildOptions options;
  options.file_size_limit = 8192;  // less than the new record
  const ChildResult run = RunProgram(kProgram, directory.path(), {}, options);
  EXPECT_EQ(run.exit_code, 101) << testing_support::DescribeEnd(run);
  EXPECT_EQ(run.standard_output, "Runtime error 101 at 0000:015C.\r\n");
  EXPECT_EQ(ListDirectory(), (std::vector<std::string>{"CONFIG.KVT", "KVT&ROD.CFG", "KVT&ROD.OLD"}));
  EXPECT_EQ(ReadFile("CONFIG.KVT"), kEarlierConfig);
  EXPECT_EQ(ReadFile("KVT&ROD.OLD"), kSetBytes);
  EXPECT_EQ(ReadFile("KVT&ROD.CFG"), kCfgBytes);
}

// A tmpfs of its own, mounted in a mount namespace of this process so that nothing
// outside sees it; unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    char pattern[] = "/tmp/setconv-disk-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path_ = pattern;
    static const bool private_mounts =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = private_mounts &&
               mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  bool MakeReadOnly() {
    return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Fills the disk to the last byte, then frees `free_bytes` of it again.
void FillDisk(size_t free_bytes) {
  const int fd = open("FILLER", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<char> block(4096, 'x');
  off_t size = 0;
  for (;;) {
    const ssize_t put = write(fd, block.data(), block.size());
    if (put <= 0) break;
    size += put;
  }
  ASSERT_GE(size, static_cast<off_t>(free_bytes));
  ASSERT_EQ(ftruncate(fd, size - static_cast<off_t>(free_bytes)), 0);
  close(fd);
}

TEST(SetconvProgram, AFullDiskKeepsTheEarlierConfigAndTheOldSettings) {
  SmallDisk disk("256k");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ScratchDirectory directory(disk.path());
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  WriteFile("CONFIG.KVT", kEarlierConfig);
  FillDisk(4096);  // room for less than the new record

  const ChildResult run = RunProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.standard_output, "Runtime error 101 at 0000:015C.\r\n");
  EXPECT_EQ(ListDirectory(),
            (std::vector<std::string>{"CONFIG.KVT", "FILLER", "KVT&ROD.CFG", "KVT&ROD.OLD"}));
  EXPECT_EQ(ReadFile("CONFIG.KVT"), kEarlierConfig);
  EXPECT_EQ(ReadFile("KVT&ROD.OLD"), kSetBytes);
  EXPECT_EQ(ReadFile("KVT&ROD.CFG"), kCfgBytes);
}

TEST(SetconvProgram, AReadOnlyDiskFailsTheRenameAsAWriteProtectedDisk) {
  SmallDisk disk("256k");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ScratchDirectory directory(disk.path());
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  ASSERT_TRUE(disk.MakeReadOnly());

  const ChildResult run = RunProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 150);
  EXPECT_EQ(run.standard_output, "Runtime error 150 at 0000:0092.\r\n");
  EXPECT_EQ(ListDirectory(), (std::vector<std::string>{"KVT&ROD.CFG", "KVT&ROD.SET"}));
}

}  // namespace
