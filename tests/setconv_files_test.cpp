// The hosted DOS file services: DOS's semantics where Linux's differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos_files.h"
#include "platform/hosted/services/dos_files.h"
#include "support/installed_pc.h"
#include "support/setconv_files.h"

namespace {

using setconv_test::Bytes;
using setconv_test::ListDirectory;
using setconv_test::MakeReadOnly;
using setconv_test::ReadFile;
using setconv_test::ScratchDirectory;
using setconv_test::WriteFile;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Ten different bytes, so a test can tell a whole transfer from a short one and a changed file
// from an untouched one. In a full read the last byte, at index 9, is 10.
const Bytes kContent = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Gives each test a scratch directory of its own as the current directory, which is why the tests
// use bare file names and can compare the whole listing.
class DosFiles : public ::testing::Test {
 protected:
  // Faults and the call log are kept outside the fixture and would carry over from test to test.
  // Clearing also restarts the call numbers at 1, on which the fault test below relies.
  void SetUp() override { hosted::ClearFileFaults(); }
  ScratchDirectory directory_;
};

TEST_F(DosFiles, NamesMatchWhateverTheirCaseAndNewNamesAreUpperCase) {
  WriteFile("kvt&rod.set", kContent);
  EXPECT_EQ(DosFindFirst("KVT&ROD.SET", AttributeAnyEntry), 0);

  FileHandle handle = 0;
  ASSERT_EQ(DosOpen("KVT&ROD.SET", AccessReadWrite, &handle), 0);
  uint8_t buffer[16] = {};
  uint16_t transferred = 0;
  // Asks for 16 bytes of a 10-byte file, so the count, not the return code, tells the caller that
  // the file was shorter.
  EXPECT_EQ(DosRead(handle, buffer, 16, &transferred), 0);
  EXPECT_EQ(transferred, 10);  // the end of the file comes first: no error
  EXPECT_EQ(buffer[9], 10);
  EXPECT_EQ(DosClose(handle), 0);

  // The source is found although the entry on disk is in lower case, and the new name, given in
  // lower case, is stored in upper case.
  ASSERT_EQ(DosRename("KVT&ROD.SET", "kvt&rod.old"), 0);
  EXPECT_EQ(ListDirectory(), Names{"KVT&ROD.OLD"});
  ASSERT_EQ(DosCreate("config.kvt", AttributeNormal, &handle), 0);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(ListDirectory(), (Names{"CONFIG.KVT", "KVT&ROD.OLD"}));
  // Creating again under another case cuts the same file.
  WriteFile("CONFIG.KVT", kContent);
  ASSERT_EQ(DosCreate("Config.Kvt", AttributeNormal, &handle), 0);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(ListDirectory(), (Names{"CONFIG.KVT", "KVT&ROD.OLD"}));
  EXPECT_EQ(ReadFile("CONFIG.KVT")->size(), 0u);
  EXPECT_EQ(DosDelete("kvt&rod.OLD"), 0);
  EXPECT_EQ(ListDirectory(), Names{"CONFIG.KVT"});
}

// The search attributes widen what a search may find: a directory turns up only if its bit is
// among them. The log text further down shows AttributeAnyEntry as 3F, which includes that bit (10
// hex).
TEST_F(DosFiles, FindFirstAdmitsDirectoriesOnlyWithTheirBit) {
  ASSERT_EQ(mkdir("KVT&ROD.SET", 0755), 0);
  EXPECT_EQ(DosFindFirst("KVT&ROD.SET", AttributeAnyEntry), 0);
  EXPECT_EQ(DosFindFirst("kvt&rod.set", AttributeDirectory), 0);
  EXPECT_NE(DosFindFirst("KVT&ROD.SET", AttributeNormal), 0);
  EXPECT_NE(DosFindFirst("KVT&ROD.CFG", AttributeAnyEntry), 0);
  // No directory "sub" exists here, so the path fails before the name is looked for, and the error
  // differs from that of a missing file.
  EXPECT_EQ(DosFindFirst("sub/KVT&ROD.SET", AttributeAnyEntry), ErrorPathNotFound);
}

TEST_F(DosFiles, RenameNeverReplaces) {
  WriteFile("KVT&ROD.SET", kContent);
  // The target differs in case from the name passed below. A plain Linux rename would see no clash
  // and leave two entries that are one name to DOS; with equal case it would silently replace the
  // target.
  WriteFile("kvt&rod.old", Bytes{42});
  EXPECT_EQ(DosRename("KVT&ROD.SET", "KVT&ROD.OLD"), ErrorAccessDenied);
  EXPECT_EQ(ListDirectory(), (Names{"KVT&ROD.SET", "kvt&rod.old"}));
  EXPECT_EQ(*ReadFile("KVT&ROD.SET"), kContent);
  EXPECT_EQ(*ReadFile("kvt&rod.old"), Bytes{42});
  EXPECT_EQ(DosRename("KVT&ROD.CFG", "KVT&ROD.NEW"), ErrorFileNotFound);
}

TEST_F(DosFiles, ReplaceTakesTheTargetsPlaceUnlessItIsReadOnly) {
  WriteFile("CONFIG.$$$", kContent);
  WriteFile("config.kvt", Bytes{42});
  ASSERT_EQ(DosReplaceFile("CONFIG.$$$", "CONFIG.KVT"), 0);
  EXPECT_EQ(ListDirectory(), Names{"config.kvt"});  // the entry keeps its name
  EXPECT_EQ(*ReadFile("config.kvt"), kContent);

  WriteFile("CONFIG.$$$", Bytes{7});
  // Linux lets a rename replace a read-only file, because only the directory's permissions count.
  // The refusal therefore has to come from the service's own look at the target, and it must leave
  // both files as they were.
  MakeReadOnly("config.kvt");
  EXPECT_EQ(DosReplaceFile("CONFIG.$$$", "CONFIG.KVT"), ErrorAccessDenied);
  EXPECT_EQ(*ReadFile("config.kvt"), kContent);
  EXPECT_EQ(*ReadFile("CONFIG.$$$"), Bytes{7});

  ASSERT_EQ(DosReplaceFile("CONFIG.$$$", "NEW.KVT"), 0);  // no target yet
  // Listings are compared in order, by byte value, so upper-case names come before lower-case
  // ones.
  EXPECT_EQ(ListDirectory(), (Names{"NEW.KVT", "config.kvt"}));
}

// Root passes every Unix permission check; a DOS read-only file stops everyone.
TEST_F(DosFiles, AFileWithoutWriteBitsIsReadOnlyForEveryone) {
  WriteFile("KVT&ROD.CFG", kContent, 0444);
  FileHandle handle = 0;
  EXPECT_EQ(DosOpen("KVT&ROD.CFG", AccessReadWrite, &handle), ErrorAccessDenied);
  EXPECT_EQ(DosOpen("KVT&ROD.CFG", AccessWrite, &handle), ErrorAccessDenied);
  EXPECT_EQ(DosCreate("KVT&ROD.CFG", AttributeNormal, &handle), ErrorAccessDenied);
  // Linux would allow this deletion, since unlinking asks for write permission on the directory
  // and not on the file.
  EXPECT_EQ(DosDelete("kvt&rod.cfg"), ErrorAccessDenied);
  EXPECT_EQ(*ReadFile("KVT&ROD.CFG"), kContent);
  ASSERT_EQ(DosOpen("KVT&ROD.CFG", AccessRead, &handle), 0);
  EXPECT_EQ(DosClose(handle), 0);
  // A rename touches only the directory, as on DOS.
  EXPECT_EQ(DosRename("KVT&ROD.CFG", "KVT&ROD.OLD"), 0);
}

// A directory under the wanted name gives "access denied", while a name with no entry gives "file
// not found". Callers can thus tell a blocked name from a free one.
TEST_F(DosFiles, ADirectoryIsNoFile) {
  ASSERT_EQ(mkdir("CONFIG.KVT", 0755), 0);
  FileHandle handle = 0;
  EXPECT_EQ(DosOpen("CONFIG.KVT", AccessRead, &handle), ErrorAccessDenied);
  EXPECT_EQ(DosCreate("CONFIG.KVT", AttributeNormal, &handle), ErrorAccessDenied);
  EXPECT_EQ(DosDelete("CONFIG.KVT"), ErrorAccessDenied);
  EXPECT_EQ(DosRename("CONFIG.KVT", "CONFIG.OLD"), ErrorAccessDenied);
  EXPECT_EQ(ListDirectory(), Names{"CONFIG.KVT"});
  WriteFile("CONFIG.$$$", kContent);
  EXPECT_EQ(DosReplaceFile("CONFIG.$$$", "CONFIG.KVT"), ErrorAccessDenied);
  EXPECT_EQ(DosOpen("MISSING.DAT", AccessRead, &handle), ErrorFileNotFound);
  EXPECT_EQ(DosDelete("MISSING.DAT"), ErrorFileNotFound);
}

// A FIFO, a socket or a device under a file's name (here a FIFO): no service reads or
// cuts it, none waits on it.
TEST_F(DosFiles, AnEntryThatIsNoFileIsADeviceThatIsNeverUsed) {
  // On Linux a plain open of a FIFO for reading waits until a writer comes. If a service did that,
  // this test would hang rather than fail.
  ASSERT_EQ(mkfifo("PIPE.DAT", 0644), 0);
  FileHandle handle = 0;
  EXPECT_EQ(DosFindFirst("pipe.dat", AttributeAnyEntry), 0);  // present, as a device is on DOS
  EXPECT_EQ(DosOpen("PIPE.DAT", AccessRead, &handle), ErrorReadFault);
  EXPECT_EQ(DosOpen("pipe.dat", AccessReadWrite, &handle), ErrorReadFault);
  EXPECT_EQ(DosCreate("PIPE.DAT", AttributeNormal, &handle), ErrorWriteFault);
  EXPECT_EQ(ListDirectory(), (Names{"PIPE.DAT"}));
  EXPECT_EQ(DosDelete("pipe.dat"), 0);  // an entry of the directory like any other
  EXPECT_EQ(ListDirectory(), (Names{}));
}

// A symbolic link, to a file elsewhere or to nothing, is a file that no service can use:
// none reads, writes, creates, renames, replaces or deletes through it or it.
TEST_F(DosFiles, ALinkIsAFileThatCannotBeUsedAndStaysAsItIs) {
  // The directory made last is the current one, so this one has to be made before the one in which
  // the links are placed.
  ScratchDirectory elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  const std::string nothing = elsewhere.path() + "/nothing";
  WriteFile(victim, kContent, 0600);
  ScratchDirectory directory;
  hosted::ClearFileFaults();
  ASSERT_EQ(symlink(victim.c_str(), "LINK.DAT"), 0);
  ASSERT_EQ(symlink(nothing.c_str(), "dangling.dat"), 0);
  WriteFile("FILE.DAT", Bytes{7});
  for (const char* name : {"link.dat", "DANGLING.DAT"}) {
    SCOPED_TRACE(name);
    FileHandle handle = 0;
    // The dangling link is found too, so the search must look at the link itself; following it
    // would report that nothing is there.
    EXPECT_EQ(DosFindFirst(name, AttributeAnyEntry), 0);
    for (uint8_t access : {AccessRead, AccessWrite, AccessReadWrite}) {
      EXPECT_EQ(DosOpen(name, access, &handle), ErrorAccessDenied);
    }
    EXPECT_EQ(DosCreate(name, AttributeNormal, &handle), ErrorAccessDenied);
    EXPECT_EQ(DosRename(name, "OTHER.DAT"), ErrorAccessDenied);
    EXPECT_EQ(DosRename("FILE.DAT", name), ErrorAccessDenied);
    EXPECT_EQ(DosReplaceFile(name, "OTHER.DAT"), ErrorAccessDenied);
    EXPECT_EQ(DosReplaceFile("FILE.DAT", name), ErrorAccessDenied);
    EXPECT_EQ(DosDelete(name), ErrorAccessDenied);
  }
  EXPECT_EQ(ListDirectory(), (Names{"FILE.DAT", "LINK.DAT", "dangling.dat"}));
  EXPECT_EQ(fs::read_symlink("LINK.DAT"), victim);
  EXPECT_EQ(fs::read_symlink("dangling.dat"), nothing);
  EXPECT_EQ(*ReadFile(victim), kContent);
  // An ordinary creating open through the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(nothing));
}

// Creating over an existing file makes a new one: whoever had the earlier file open or
// linked elsewhere sees nothing of what is written.
TEST_F(DosFiles, CreatingOverAFileMakesANewFile) {
  ScratchDirectory elsewhere;
  const std::string other_name = elsewhere.path() + "/other";
  ScratchDirectory directory;
  hosted::ClearFileFaults();
  WriteFile("CONFIG.$$$", kContent, 0666);
  // Both names now stand for one file. Cutting it in place would empty it under the other name as
  // well, which the last check would show. A hard link needs both directories on one file system.
  ASSERT_EQ(link("CONFIG.$$$", other_name.c_str()), 0);
  FileHandle handle = 0;
  ASSERT_EQ(DosCreate("config.$$$", AttributeNormal, &handle), 0);
  uint16_t transferred = 0;
  EXPECT_EQ(DosWrite(handle, "new", 3, &transferred), 0);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(ListDirectory(), Names{"CONFIG.$$$"});
  EXPECT_EQ(*ReadFile("CONFIG.$$$"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(*ReadFile(other_name), kContent);
}

// A Linux directory can hold names that differ only in case; for DOS they are one name.
TEST_F(DosFiles, ANameThatFitsTwoEntriesFailsEveryServiceAndNamesThem) {
  // Collects the standard error that is checked at the end, so it has to exist before the first
  // ambiguous call.
  testing_support::InstalledPc machine;
  WriteFile("KVT&ROD.SET", kContent);
  WriteFile("kvt&rod.set", Bytes{42});
  WriteFile("OTHER.DAT", Bytes{7});
  FileHandle handle = 0;
  EXPECT_EQ(DosFindFirst("Kvt&Rod.Set", AttributeAnyEntry), ErrorAmbiguousName);
  // An exact match with one of the two entries does not settle it: the name is still refused.
  EXPECT_EQ(DosOpen("KVT&ROD.SET", AccessRead, &handle), ErrorAmbiguousName);
  EXPECT_EQ(DosCreate("KVT&ROD.SET", AttributeNormal, &handle), ErrorAmbiguousName);
  EXPECT_EQ(DosDelete("kvt&rod.set"), ErrorAmbiguousName);
  EXPECT_EQ(DosRename("KVT&ROD.SET", "KVT&ROD.OLD"), ErrorAmbiguousName);
  // The target's name is checked as well as the source's, so OTHER.DAT stays where it is.
  EXPECT_EQ(DosRename("OTHER.DAT", "KVT&ROD.SET"), ErrorAmbiguousName);
  EXPECT_EQ(DosReplaceFile("OTHER.DAT", "KVT&ROD.SET"), ErrorAmbiguousName);
  EXPECT_EQ(ListDirectory(), (Names{"KVT&ROD.SET", "OTHER.DAT", "kvt&rod.set"}));
  EXPECT_EQ(*ReadFile("KVT&ROD.SET"), kContent);
  EXPECT_EQ(*ReadFile("kvt&rod.set"), Bytes{42});
  const std::string& said = machine.host().standard_error();
  // The message gives the name as the caller spelt it, here in the FindFirst call, followed by the
  // entries as they stand on disk.
  EXPECT_NE(said.find("the name Kvt&Rod.Set fits more than one file here (KVT&ROD.SET, kvt&rod.set)"),
            std::string::npos)
      << said;
}

TEST_F(DosFiles, AFileCreatedReadOnlyIsWritableThroughItsHandle) {
  FileHandle handle = 0;
  // The read-only attribute binds later calls, not the handle that created the file: writing and
  // committing work, and the deletion after the close is refused.
  ASSERT_EQ(DosCreate("KEEP.DAT", AttributeReadOnly, &handle), 0);
  uint16_t transferred = 0;
  EXPECT_EQ(DosWrite(handle, kContent.data(), 10, &transferred), 0);
  EXPECT_EQ(transferred, 10);
  EXPECT_EQ(DosCommit(handle), 0);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(*ReadFile("KEEP.DAT"), kContent);
  EXPECT_EQ(DosDelete("KEEP.DAT"), ErrorAccessDenied);
}

TEST_F(DosFiles, FaultsHitTheCallOfTheirNumberOnly) {
  WriteFile("A.DAT", kContent);
  // Calls are numbered from 1 across all services: FindFirst is 1, Delete 2, Open 3, the first
  // Read 4. Files written by the test helper do not count.
  hosted::FailFileOperation(2, ErrorGeneralFailure);
  hosted::ShortenFileTransfer(4, 3);
  FileHandle handle = 0;
  EXPECT_EQ(DosFindFirst("A.DAT", AttributeAnyEntry), 0);
  EXPECT_EQ(DosDelete("A.DAT"), ErrorGeneralFailure);  // failed, and did nothing
  ASSERT_EQ(DosOpen("A.DAT", AccessRead, &handle), 0);
  uint8_t buffer[10] = {};
  uint16_t transferred = 0;
  EXPECT_EQ(DosRead(handle, buffer, 10, &transferred), 0);
  // A shortened transfer reports success and moves the file position only by what it moved. The
  // first read gets 3 of the 10 bytes, and the next gets the remaining 10 - 3 = 7.
  EXPECT_EQ(transferred, 3);
  EXPECT_EQ(DosRead(handle, buffer, 10, &transferred), 0);
  EXPECT_EQ(transferred, 7);
  EXPECT_EQ(DosClose(handle), 0);
  // The log also holds the call that was made to fail, and it records the bytes asked for (10),
  // not those moved (3 and 7).
  EXPECT_EQ(hosted::FileOperationLog(),
            (Names{"FindFirst A.DAT 3F", "Delete A.DAT", "Open A.DAT 0", "Read 10", "Read 10",
                   "Close"}));
  EXPECT_EQ(*ReadFile("A.DAT"), kContent);
}

}  // namespace
