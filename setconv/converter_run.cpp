// The converter run, one straight sequence:
//
//   1. KVT&ROD.SET missing?  -> "Bitte dieses Programm ..." + its name, exit 0
//   2. KVT&ROD.CFG missing?  -> "Bitte dieses Programm ..." + its name, exit 0
//   3. rename KVT&ROD.SET to KVT&ROD.OLD (never over an existing KVT&ROD.OLD)
//   4. read the 1280-byte record of KVT&ROD.CFG
//   5. read the 5684-byte record of KVT&ROD.OLD
//   6. build the 13874-byte new record
//   7. write it as CONFIG.KVT, whole or not at all: into CONFIG.$$$, committed to disk,
//      then put in the place of CONFIG.KVT and the directory flushed
//   8. delete KVT&ROD.CFG, then KVT&ROD.OLD
//   9. an empty line and the four notes
//  10. exit 0
//
// Every file call is checked the moment it returns: a failure writes the run-time error
// report and ends the program with the error number, leaving the files as they stand,
// except that a half-made CONFIG.$$$ is removed. So the operator's settings always
// survive: as KVT&ROD.SET or KVT&ROD.OLD beside KVT&ROD.CFG until a complete
// CONFIG.KVT is on disk, and an earlier CONFIG.KVT keeps its content until then.
#include "setconv/converter_run.h"

#include <stdint.h>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/printer.h"
#include "platform/runtime_error.h"
#include "setconv/settings_records.h"

namespace {

constexpr char kOldSetName[] = "KVT&ROD.SET";
constexpr char kOldCfgName[] = "KVT&ROD.CFG";
constexpr char kRenamedSetName[] = "KVT&ROD.OLD";
constexpr char kConfigName[] = "CONFIG.KVT";
constexpr char kConfigTempName[] = "CONFIG.$$$";  // the new record until it is complete

// The messages, in code page 437 (81h is "ü", E1h is "ß").
constexpr char kMsgStartHere[] = "Bitte dieses Programm in dem Verzeichniss starten,";
constexpr char kMsgSetMissing[] = "in dem sich die Datei KVT&ROD.SET befindet.";
constexpr char kMsgCfgMissing[] = "in dem sich die Datei KVT&ROD.CFG befindet.";
constexpr char kMsgNote1[] =
    "Achten Sie bitte darauf, vor dem ersten Programmstart neu zu Konfigurieren.";
constexpr char kMsgNote2[] = "Ein Aufruf des Programmes KVT&CFG ist leidergottes unvermeidbar.";
constexpr char kMsgNote3[] =
    "Achten Sie im Speziellen auf die Einstellungen in den einzelnen FileAreas";
constexpr char kMsgNote4[] =
    "BANNER und WERBUNG, die nun ma\xE1geblich aus dem Hauptmen\x81 bestimmt werden.";

// The place of each checked call, as the failure report shows it.
constexpr ErrorLocation kAtFindSet = {0x0000, 0x0058};
constexpr ErrorLocation kAtFindCfg = {0x0000, 0x0075};
constexpr ErrorLocation kAtRenameSet = {0x0000, 0x0092};
constexpr ErrorLocation kAtOpenCfg = {0x0000, 0x00B4};
constexpr ErrorLocation kAtReadCfg = {0x0000, 0x00C9};
constexpr ErrorLocation kAtCloseCfg = {0x0000, 0x00D8};
constexpr ErrorLocation kAtOpenOld = {0x0000, 0x00F6};
constexpr ErrorLocation kAtReadOld = {0x0000, 0x010B};
constexpr ErrorLocation kAtCloseOld = {0x0000, 0x011A};
constexpr ErrorLocation kAtCreateConfig = {0x0000, 0x0147};
constexpr ErrorLocation kAtWriteConfig = {0x0000, 0x015C};
constexpr ErrorLocation kAtCommitConfig = {0x0000, 0x016B};
constexpr ErrorLocation kAtCloseConfig = {0x0000, 0x0177};
constexpr ErrorLocation kAtReplaceConfig = {0x0000, 0x018E};
constexpr ErrorLocation kAtFlushDirectory = {0x0000, 0x0199};
constexpr ErrorLocation kAtDeleteCfg = {0x0000, 0x01AE};
constexpr ErrorLocation kAtDeleteOld = {0x0000, 0x01C3};

// The three records, zero at start.
OldSetRecord g_old_set_record;
OldCfgRecord g_old_cfg_record;
ConfigRecord g_config_record;

// CONFIG.$$$ from its creation until it has become CONFIG.KVT.
enum class TempFile : uint8_t { kNone, kOpen, kClosed };
TempFile g_temp_file = TempFile::kNone;
FileHandle g_temp_handle = 0;

// A half-made new record goes; nothing else is undone.
void DiscardTempFile() {
  if (g_temp_file == TempFile::kOpen) DosClose(g_temp_handle);
  if (g_temp_file != TempFile::kNone) DosDelete(kConfigTempName);
  g_temp_file = TempFile::kNone;
}

[[noreturn]] void Fail(uint8_t error, ErrorLocation where) {
  DiscardTempFile();
  RunError(error, where);
}

void Check(uint8_t error, ErrorLocation where) {
  if (error != kErrorNone) Fail(error, where);
}

// A read or write that moved fewer bytes than the record fails with `short_error`.
void CheckTransfer(uint8_t error, uint16_t transferred, uint16_t count, uint8_t short_error,
                   ErrorLocation where) {
  Check(error, where);
  if (transferred != count) Fail(short_error, where);
}

template <uint16_t N>
void WriteLine(const char (&text)[N]) {
  ScreenWriteLine(text, N - 1);
}

// One directory search that admits every kind of entry; any failure means "absent",
// except a name that matches more than one entry (possible on the hosted PC only): that
// ends the run before anything is changed, since converting one of the files would
// leave the other to replace the result in the next run.
bool FileExists(const char* name, ErrorLocation where) {
  const uint8_t error = DosFindFirst(name, kAttributeAnyEntry);
  if (error == kErrorAmbiguousName) Fail(error, where);
  return error == kErrorNone;
}

struct ReadSites {
  ErrorLocation open, read, close;
};

// Opens the file for reading and writing, reads its first `count` bytes, closes it.
void ReadRecord(const char* name, uint8_t* record, uint16_t count, const ReadSites& at) {
  FileHandle handle = 0;
  Check(DosOpen(name, kAccessReadWrite, &handle), at.open);
  uint16_t transferred = 0;
  const uint8_t error = DosRead(handle, record, count, &transferred);
  CheckTransfer(error, transferred, count, kErrorDiskReadShort, at.read);
  Check(DosClose(handle), at.close);
}

// CONFIG.KVT gets the new record whole or keeps what it held: the record is written
// under the temporary name, committed, and only then takes CONFIG.KVT's place; the
// directory goes to disk before the caller deletes the old files.
void WriteConfigFile() {
  Check(DosCreate(kConfigTempName, kAttributeNormal, &g_temp_handle), kAtCreateConfig);
  g_temp_file = TempFile::kOpen;
  uint16_t transferred = 0;
  const uint8_t error =
      DosWrite(g_temp_handle, g_config_record.data(), config::kRecordBytes, &transferred);
  CheckTransfer(error, transferred, config::kRecordBytes, kErrorDiskFull, kAtWriteConfig);
  Check(DosCommit(g_temp_handle), kAtCommitConfig);
  const uint8_t closed = DosClose(g_temp_handle);
  g_temp_file = TempFile::kClosed;  // the handle is gone whatever the close reports
  Check(closed, kAtCloseConfig);
  Check(DosReplaceFile(kConfigTempName, kConfigName), kAtReplaceConfig);
  g_temp_file = TempFile::kNone;
  Check(DosFlushBuffers(), kAtFlushDirectory);
}

}  // namespace

void ConverterMain() {
  ConsoleStartup();
  PrinterOpenRaw();

  if (!FileExists(kOldSetName, kAtFindSet)) {
    WriteLine(kMsgStartHere);
    WriteLine(kMsgSetMissing);
    DosExit(0);
  }
  if (!FileExists(kOldCfgName, kAtFindCfg)) {
    WriteLine(kMsgStartHere);
    WriteLine(kMsgCfgMissing);
    DosExit(0);
  }

  Check(DosRename(kOldSetName, kRenamedSetName), kAtRenameSet);
  ReadRecord(kOldCfgName, g_old_cfg_record.data(), old_cfg::kRecordBytes,
             {kAtOpenCfg, kAtReadCfg, kAtCloseCfg});
  ReadRecord(kRenamedSetName, g_old_set_record.data(), old_set::kRecordBytes,
             {kAtOpenOld, kAtReadOld, kAtCloseOld});

  BuildConfigRecord(g_old_set_record, g_old_cfg_record, &g_config_record);
  WriteConfigFile();

  Check(DosDelete(kOldCfgName), kAtDeleteCfg);
  Check(DosDelete(kRenamedSetName), kAtDeleteOld);

  WriteLine("");
  WriteLine(kMsgNote1);
  WriteLine(kMsgNote2);
  WriteLine(kMsgNote3);
  WriteLine(kMsgNote4);
  DosExit(0);
}
