// The converter run on a virtual PC, in a scratch directory: messages, the conversion,
// the failures with their reports, exit codes and the files they leave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "platform/hosted/pc.h"
#include "platform/hosted/services/dos_files.h"
#include "platform/hosted/virtual_pc.h"
#include "setconv/converter_run.h"
#include "support/setconv_files.h"

namespace {

using namespace setconv_test;
using Names = std::vector<std::string>;
// The directory: name -> content, "<dir>" standing for a directory's.
using State = std::map<std::string, Bytes>;

// Stands in for the content of a directory, so one map can hold both kinds of entry. A real file
// with these five bytes would compare equal to a directory, so no test should write one.
const Bytes kDirectoryMark = {'<', 'd', 'i', 'r', '>'};

// Snapshots the current directory by relative names, so the scratch directory in use must be the
// current one. Names keep the case they have on disk. Comparing two snapshots therefore shows a
// file that was added, removed, renamed or changed.
State DirectoryState() {
  State state;
  for (const std::string& name : ListDirectory()) {
    struct stat status {};
    stat(name.c_str(), &status);
    // ReadFile's result is dereferenced unchecked: each listed entry that is no directory must be
    // readable.
    state[name] = S_ISDIR(status.st_mode) ? kDirectoryMark : *ReadFile(name);
  }
  return state;
}

// Opens both missing-file messages; the second line tells which file was not found.
const char kStartHere[] = "Bitte dieses Programm in dem Verzeichniss starten,";
const char kSetMissing[] = "in dem sich die Datei KVT&ROD.SET befindet.";
const char kCfgMissing[] = "in dem sich die Datei KVT&ROD.CFG befindet.";
// Sharp s and u umlaut are the single bytes E1 and 81 of the PC's code page here, where a terminal
// would get UTF-8. A hex escape swallows every hex digit after it; the g and the space that follow
// end these two.
const Names kNotes = {
    "",
    "Achten Sie bitte darauf, vor dem ersten Programmstart neu zu Konfigurieren.",
    "Ein Aufruf des Programmes KVT&CFG ist leidergottes unvermeidbar.",
    "Achten Sie im Speziellen auf die Einstellungen in den einzelnen FileAreas",
    "BANNER und WERBUNG, die nun ma\xE1geblich aus dem Hauptmen\x81 bestimmt werden.",
};

// The byte forms below are built from these records, so the records must stay defined first.
const OldSetRecord kOldSet = MakeOldSetRecord(11);
const OldCfgRecord kOldCfg = MakeOldCfgRecord(12);
const Bytes kSetBytes = ToBytes(kOldSet);
const Bytes kCfgBytes = ToBytes(kOldCfg);
// As long as the new record, so size alone cannot tell a kept CONFIG.KVT from a replaced one; the
// content must.
const Bytes kEarlierConfig(13874, 0x5C);

// The first `size` bytes; `size` must not exceed the length, as nothing checks it. Cut(kCfgBytes,
// 1279) is one byte short of a whole record.
Bytes Cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

class ConverterRun : public ::testing::Test {
 protected:
  // Faults and actions set on file calls outlive a test, so each test starts by clearing them.
  void SetUp() override { hosted::ClearFileFaults(); }
  ScratchDirectory directory_;
};

TEST_F(ConverterRun, AMissingOldFileIsReportedAndNothingIsTouched) {
  struct Case {
    const char* name;
    std::function<void()> make;
    Names screen;
  };
  // KVT&ROD.SET is looked for first, so with both files missing only it is named. A directory of
  // that name counts as found, which makes KVT&ROD.CFG the missing one.
  const Case cases[] = {
      {"empty directory", [] {}, {kStartHere, kSetMissing}},
      {"only KVT&ROD.SET", [] { WriteFile("KVT&ROD.SET", kSetBytes); },
       {kStartHere, kCfgMissing}},
      {"only KVT&ROD.CFG", [] { WriteFile("KVT&ROD.CFG", kCfgBytes); },
       {kStartHere, kSetMissing}},
      {"KVT&ROD.SET a directory, no KVT&ROD.CFG", [] { mkdir("KVT&ROD.SET", 0755); },
       {kStartHere, kCfgMissing}},
      {"a leftover KVT&ROD.OLD only",
       [] {
         WriteFile("KVT&ROD.OLD", kSetBytes);
         WriteFile("KVT&ROD.CFG", kCfgBytes);
       },
       {kStartHere, kSetMissing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case; it must exist before make() runs, because make() uses
    // relative names.
    ScratchDirectory directory;
    c.make();
    const State before = DirectoryState();
    const ConverterResult run = RunConverter();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen, c.screen);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(DirectoryState(), before);
  }
}

TEST_F(ConverterRun, ConvertsTheOldFilesAndThenFindsNothingMoreToDo) {
  struct Case {
    const char* set_name;
    const char* cfg_name;
    size_t extra_bytes;  // beyond the record, never read
    bool earlier_config;
  };
  const Case cases[] = {
      {"KVT&ROD.SET", "KVT&ROD.CFG", 0, false},
      {"kvt&rod.set", "kvt&rod.cfg", 0, false},
      {"KVT&ROD.SET", "Kvt&Rod.Cfg", 777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_name + std::string(" ") + c.cfg_name);
    ScratchDirectory directory;
    hosted::ClearFileFaults();
    Bytes set = kSetBytes;
    Bytes cfg = kCfgBytes;
    // With 777 extra bytes the files are 6461 and 2057 bytes long. The expected result comes from
    // the records alone, so any use of the 0xEE tail would show.
    set.resize(set.size() + c.extra_bytes, 0xEE);
    cfg.resize(cfg.size() + c.extra_bytes, 0xEE);
    WriteFile(c.set_name, set);
    WriteFile(c.cfg_name, cfg);
    if (c.earlier_config) WriteFile("CONFIG.KVT", kEarlierConfig);

    const ConverterResult run = RunConverter();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen, kNotes);
    EXPECT_EQ(run.standard_output, "");
    // The whole directory is compared, which also proves that both old files, KVT&ROD.OLD and
    // CONFIG.$$$ are gone.
    EXPECT_EQ(DirectoryState(), (State{{"CONFIG.KVT", ExpectedConfig(kOldSet, kOldCfg)}}));

    const ConverterResult again = RunConverter();
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.screen, (Names{kStartHere, kSetMissing}));
    EXPECT_EQ(DirectoryState(), (State{{"CONFIG.KVT", ExpectedConfig(kOldSet, kOldCfg)}}));
  }
}

// The order of the steps; the new record is on disk, its directory entry too, before
// the first old file goes.
TEST_F(ConverterRun, MakesItsFileCallsInOrder) {
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  ASSERT_EQ(RunConverter().exit_code, 0);
  // The rename comes before any read, so the SET record is read under its .OLD name. Mode 2 opens
  // for reading and writing, although the old files are only read: a read-only one is refused at
  // the open.
  EXPECT_EQ(hosted::FileOperationLog(),
            (Names{"FindFirst KVT&ROD.SET 3F", "FindFirst KVT&ROD.CFG 3F",
                   "Rename KVT&ROD.SET KVT&ROD.OLD",
                   "Open KVT&ROD.CFG 2", "Read 1280", "Close",
                   "Open KVT&ROD.OLD 2", "Read 5684", "Close",
                   "Create CONFIG.$$$ 00", "Write 13874", "Commit", "Close",
                   "Replace CONFIG.$$$ CONFIG.KVT", "FlushBuffers",
                   "Delete KVT&ROD.CFG", "Delete KVT&ROD.OLD"}));
}

TEST_F(ConverterRun, AFailedStepReportsItsErrorAndLeavesTheSettings) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* report;
    State after;
  };
  // What a run leaves when it fails after the rename but before the deletes: all the old data,
  // with the SET record under its new name.
  const State renamed = {{"KVT&ROD.OLD", kSetBytes}, {"KVT&ROD.CFG", kCfgBytes}};
  // Takes the state by value, so `renamed` itself stays unchanged for the other cases.
  auto with = [](State state, const std::string& name, const Bytes& content) {
    state[name] = content;
    return state;
  };
  // The address in a report tells which step failed. Where replacing CONFIG.KVT fails (018E), the
  // expected state has no CONFIG.$$$: the finished temporary file is removed again.
  const Case cases[] = {
      {"leftover KVT&ROD.OLD",
       [] { WriteFile("KVT&ROD.OLD", Bytes{1, 2, 3}); },
       "Runtime error 005 at 0000:0092.\r\n",
       {{"KVT&ROD.SET", kSetBytes}, {"KVT&ROD.CFG", kCfgBytes}, {"KVT&ROD.OLD", {1, 2, 3}}}},
      {"KVT&ROD.SET a directory",
       [] {
         // The file already written under this name has to go first, or mkdir would fail.
         unlink("KVT&ROD.SET");
         mkdir("KVT&ROD.SET", 0755);
       },
       "Runtime error 005 at 0000:0092.\r\n",
       {{"KVT&ROD.SET", kDirectoryMark}, {"KVT&ROD.CFG", kCfgBytes}}},
      {"KVT&ROD.CFG of 1279 bytes",
       [] { WriteFile("KVT&ROD.CFG", Cut(kCfgBytes, 1279)); },
       "Runtime error 100 at 0000:00C9.\r\n",
       {{"KVT&ROD.OLD", kSetBytes}, {"KVT&ROD.CFG", Cut(kCfgBytes, 1279)}}},
      {"KVT&ROD.SET of 5683 bytes",
       [] { WriteFile("KVT&ROD.SET", Cut(kSetBytes, 5683)); },
       "Runtime error 100 at 0000:010B.\r\n",
       {{"KVT&ROD.OLD", Cut(kSetBytes, 5683)}, {"KVT&ROD.CFG", kCfgBytes}}},
      {"KVT&ROD.CFG read-only",
       [] { MakeReadOnly("KVT&ROD.CFG"); },
       "Runtime error 005 at 0000:00B4.\r\n", renamed},
      {"KVT&ROD.SET read-only",
       [] { MakeReadOnly("KVT&ROD.SET"); },
       "Runtime error 005 at 0000:00F6.\r\n", renamed},
      {"CONFIG.KVT read-only",
       [] {
         WriteFile("CONFIG.KVT", kEarlierConfig);
         MakeReadOnly("CONFIG.KVT");
       },
       "Runtime error 005 at 0000:018E.\r\n", with(renamed, "CONFIG.KVT", kEarlierConfig)},
      {"CONFIG.KVT a directory",
       [] { mkdir("CONFIG.KVT", 0755); },
       "Runtime error 005 at 0000:018E.\r\n", with(renamed, "CONFIG.KVT", kDirectoryMark)},
      {"a read-only leftover CONFIG.$$$",
       [] {
         WriteFile("CONFIG.$$$", Bytes{9});
         MakeReadOnly("CONFIG.$$$");
       },
       "Runtime error 005 at 0000:0147.\r\n", with(renamed, "CONFIG.$$$", Bytes{9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    // Runs after the two good files are written, so that a case can overwrite, lock or remove
    // them.
    c.make();
    const ConverterResult run = RunConverter();
    EXPECT_EQ(run.standard_output, c.report);
    // "Runtime error " is 14 characters long, so the three digits after it are the code: "005"
    // gives 5, "100" gives 100.
    EXPECT_EQ(run.exit_code, std::stoi(std::string(c.report).substr(14, 3)));
    EXPECT_EQ(run.screen, Names{});
    EXPECT_EQ(DirectoryState(), c.after);
  }
}

// An end asked for (SIGTERM) during any file call waits for the file work: the run goes
// on to a complete CONFIG.KVT and ends, with 128 + 15, at what would be its first screen
// line. One asked for outside the file work ends the process at once.
int g_ended_at_once = 0;
// Takes the place of ending the process: it notes the code and returns, so the test can go on.
// Zero in the variable means it was not called.
void RecordEnd(int code) { g_ended_at_once = code; }

TEST_F(ConverterRun, AnEndAskedForDuringTheFileWorkWaitsForIt) {
  {
    // Outside the file work: at once, and nothing is held for later.
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    hosted::VirtualPc machine;
    g_ended_at_once = 0;
    machine.pc().RequestEnd(SIGTERM, RecordEnd);
    EXPECT_EQ(g_ended_at_once, 128 + SIGTERM);
    // A request that had been kept would end this run with 143; 0 shows that none was.
    EXPECT_EQ(hosted::RunProgram(machine.pc(), ConverterMain), 0);
    EXPECT_EQ(DirectoryState(), (State{{"CONFIG.KVT", ExpectedConfig(kOldSet, kOldCfg)}}));
  }

  // Counts the calls of the conversion just run, 17 by the list in the order test, so the loop
  // below interrupts every one of them, the searches and the deletes included.
  const size_t calls = hosted::FileOperationLog().size();
  const State converted = {{"CONFIG.KVT", ExpectedConfig(kOldSet, kOldCfg)}};
  for (uint32_t number = 1; number <= calls; ++number) {
    SCOPED_TRACE("SIGTERM at call " + std::to_string(number));
    ScratchDirectory directory;
    WriteFile("KVT&ROD.SET", kSetBytes);
    WriteFile("KVT&ROD.CFG", kCfgBytes);
    WriteFile("CONFIG.KVT", kEarlierConfig);
    // Drops the action of the previous pass before the next one is set.
    hosted::ClearFileFaults();
    g_ended_at_once = 0;
    hosted::AtFileOperation(number, [] { hosted::ThePc().RequestEnd(SIGTERM, RecordEnd); });
    const ConverterResult run = RunConverter();
    // Still 0, so the request was held and not carried out inside the file call.
    EXPECT_EQ(g_ended_at_once, 0);
    EXPECT_EQ(run.exit_code, 128 + SIGTERM);
    EXPECT_EQ(run.screen, Names{});
    EXPECT_EQ(DirectoryState(), converted);
  }

  // With nothing to convert, the end comes at the first line of the message.
  ScratchDirectory empty;
  hosted::ClearFileFaults();
  // Call 1 is the search for KVT&ROD.SET. It already counts as file work, so the request is held
  // even though nothing will be converted; the run then ends with 128 + 1.
  hosted::AtFileOperation(1, [] { hosted::ThePc().RequestEnd(SIGHUP, RecordEnd); });
  const ConverterResult run = RunConverter();
  EXPECT_EQ(run.exit_code, 128 + SIGHUP);
  EXPECT_EQ(run.screen, Names{});
}

// Presses Ctrl-Break while the first screen line is written.
class BreakAtFirstText : public hosted::Observer {
 public:
  uint8_t OnText(const char* /*text*/, size_t /*length*/) override {
    // Pressed once only; without the flag, each later piece of text would press the key again.
    if (!pressed_) hosted::ThePc().keyboard().CtrlBreak();
    pressed_ = true;
    return 0;
  }

 private:
  bool pressed_ = false;
};

// The fixture's empty directory brings up the two-line message. The break arrives while the first
// line is written, yet that line is completed; "^C" then appears in place of the second.
TEST_F(ConverterRun, CtrlBreakEndsTheRunAtTheNextScreenLine) {
  BreakAtFirstText break_key;
  const ConverterResult run = RunConverter(&break_key);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.screen, (Names{kStartHere, "^C"}));
  EXPECT_EQ(run.standard_output, "");
}

}  // namespace
