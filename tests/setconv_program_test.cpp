// The built setconv as the operator starts it: a child process in a new session, so its
// screen text comes on standard error and its failure report on standard output. On a
// small tmpfs (where this test may mount one) a full disk and a read-only disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/setconv_files.h"

namespace {

using namespace setconv_test;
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
  const ChildRun run = RunSetconvProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, kNotes);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(ListDirectory(), std::vector<std::string>{"CONFIG.KVT"});
  EXPECT_EQ(ReadFile("CONFIG.KVT"), ExpectedConfig(kOldSet, kOldCfg));

  const ChildRun again = RunSetconvProgram(kProgram, directory.path());
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.standard_error, kMissingSet);
}

TEST(SetconvProgram, ReportsAFailureOnStandardOutputWithItsExitCode) {
  ScratchDirectory directory;
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  WriteFile("KVT&ROD.OLD", Bytes{1});
  const ChildRun run = RunSetconvProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.standard_output, "Runtime error 005 at 0000:0092.\r\n");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(ReadFile("KVT&ROD.SET"), kSetBytes);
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

  const ChildRun run = RunSetconvProgram(kProgram, directory.path());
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

  const ChildRun run = RunSetconvProgram(kProgram, directory.path());
  EXPECT_EQ(run.exit_code, 150);
  EXPECT_EQ(run.standard_output, "Runtime error 150 at 0000:0092.\r\n");
  EXPECT_EQ(ListDirectory(), (std::vector<std::string>{"KVT&ROD.CFG", "KVT&ROD.SET"}));
}

}  // namespace
