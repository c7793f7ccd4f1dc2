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
#include "platform/dos_files.h"
#include "platform/dos_services.h"
#include "platform/printer.h"
#include "platform/runtime_error.h"
#include "setconv/settings_records.h"

namespace {

constexpr char OldSetName[] = "KVT&ROD.SET";
constexpr char OldCfgName[] = "KVT&ROD.CFG";
constexpr char RenamedSetName[] = "KVT&ROD.OLD";
constexpr char ConfigName[] = "CONFIG.KVT";
constexpr char ConfigTempName[] = "CONFIG.$$$";  // the new record until it is complete

// The messages, in code page 437 (81h is "ü", E1h is "ß").
constexpr char MsgStartHere[] = "Bitte dieses Programm in dem Verzeichniss starten,";
constexpr char MsgSetMissing[] = "in dem sich die Datei KVT&ROD.SET befindet.";
constexpr char MsgCfgMissing[] = "in dem sich die Datei KVT&ROD.CFG befindet.";
constexpr char MsgNote1[] =
    "Achten Sie bitte darauf, vor dem ersten Programmstart neu zu Konfigurieren.";
constexpr char MsgNote2[] = "Ein Aufruf des Programmes KVT&CFG ist leidergottes unvermeidbar.";
constexpr char MsgNote3[] =
    "Achten Sie im Speziellen auf die Einstellungen in den einzelnen FileAreas";
constexpr char MsgNote4[] =
    "BANNER und WERBUNG, die nun ma\xE1geblich aus dem Hauptmen\x81 bestimmt werden.";

// The place of each checked call, as the failure report shows it.
constexpr ErrorLocation AtFindSet = {0x0000, 0x0058};
constexpr ErrorLocation AtFindCfg = {0x0000, 0x0075};
constexpr ErrorLocation AtRenameSet = {0x0000, 0x0092};
constexpr ErrorLocation AtOpenCfg = {0x0000, 0x00B4};
constexpr ErrorLocation AtReadCfg = {0x0000, 0x00C9};
constexpr ErrorLocation AtCloseCfg = {0x0000, 0x00D8};
constexpr ErrorLocation AtOpenOld = {0x0000, 0x00F6};
constexpr ErrorLocation AtReadOld = {0x0000, 0x010B};
constexpr ErrorLocation AtCloseOld = {0x0000, 0x011A};
constexpr ErrorLocation AtCreateConfig = {0x0000, 0x0147};
constexpr ErrorLocation AtWriteConfig = {0x0000, 0x015C};
constexpr ErrorLocation AtCommitConfig = {0x0000, 0x016B};
constexpr ErrorLocation AtCloseConfig = {0x0000, 0x0177};
constexpr ErrorLocation AtReplaceConfig = {0x0000, 0x018E};
constexpr ErrorLocation AtFlushDirectory = {0x0000, 0x0199};
constexpr ErrorLocation AtDeleteCfg = {0x0000, 0x01AE};
constexpr ErrorLocation AtDeleteOld = {0x0000, 0x01C3};

// The three records, zero at start.
OldSetRecord OldSetBuffer;
OldCfgRecord OldCfgBuffer;
ConfigRecord ConfigBuffer;

// CONFIG.$$$ from its creation until it has become CONFIG.KVT.
enum class TempFile : uint8_t { Absent, Open, Closed };
TempFile TempFileState = TempFile::Absent;
FileHandle TempHandle = 0;

// A half-made new record goes; nothing else is undone.
void DiscardTempFile() {
  if (TempFileState == TempFile::Open) DosClose(TempHandle);
  if (TempFileState != TempFile::Absent) DosDelete(ConfigTempName);
  TempFileState = TempFile::Absent;
}

[[noreturn]] void Fail(uint8_t error, ErrorLocation where) {
  DiscardTempFile();
  RunError(error, where);
}

void Check(uint8_t error, ErrorLocation where) {
  if (error != ErrorNone) Fail(error, where);
}

// A read or write that moved fewer bytes than the record fails with `short_error`.
void CheckTransfer(uint8_t error, uint16_t transferred, uint16_t count, uint8_t short_error,
                   ErrorLocation where) {
  Check(error, where);
  if (transferred != count) Fail(short_error, where);
}

// One directory search that admits every kind of entry. Only "no such entry" (file or
// path not found, no more files) means absent. Any other failure ends the run before
// anything is changed: a disk that cannot be read is not an empty directory, and a name
// that matches more than one entry (possible on the hosted PC only) would leave the
// other file to replace the result in the next run.
bool FileExists(const char* name, ErrorLocation where) {
  const uint8_t error = DosFindFirst(name, AttributeAnyEntry);
  if (error == ErrorFileNotFound || error == ErrorPathNotFound || error == ErrorNoMoreFiles) {
    return false;
  }
  Check(error, where);
  return true;
}

struct ReadSites {
  ErrorLocation open, read, close;
};

// Opens the file for reading and writing, reads its first `count` bytes, closes it.
void ReadRecord(const char* name, uint8_t* record, uint16_t count, const ReadSites& at) {
  FileHandle handle = 0;
  Check(DosOpen(name, AccessReadWrite, &handle), at.open);
  uint16_t transferred = 0;
  const uint8_t error = DosRead(handle, record, count, &transferred);
  CheckTransfer(error, transferred, count, ErrorDiskReadShort, at.read);
  Check(DosClose(handle), at.close);
}

// CONFIG.KVT gets the new record whole or keeps what it held: the record is written
// under the temporary name, committed, and only then takes CONFIG.KVT's place; the
// directory goes to disk before the caller deletes the old files.
void WriteConfigFile() {
  Check(DosCreate(ConfigTempName, AttributeNormal, &TempHandle), AtCreateConfig);
  TempFileState = TempFile::Open;
  uint16_t transferred = 0;
  const uint8_t error =
      DosWrite(TempHandle, ConfigBuffer.data(), config::RecordBytes, &transferred);
  CheckTransfer(error, transferred, config::RecordBytes, ErrorDiskFull, AtWriteConfig);
  Check(DosCommit(TempHandle), AtCommitConfig);
  const uint8_t closed = DosClose(TempHandle);
  TempFileState = TempFile::Closed;  // the handle is gone whatever the close reports
  Check(closed, AtCloseConfig);
  Check(DosReplaceFile(ConfigTempName, ConfigName), AtReplaceConfig);
  TempFileState = TempFile::Absent;
  Check(DosFlushBuffers(), AtFlushDirectory);
}

}  // namespace

void ConverterMain() {
  ConsoleStartup();
  PrinterOpenRaw();

  if (!FileExists(OldSetName, AtFindSet)) {
    ScreenWriteLine(MsgStartHere);
    ScreenWriteLine(MsgSetMissing);
    DosExit(0);
  }
  if (!FileExists(OldCfgName, AtFindCfg)) {
    ScreenWriteLine(MsgStartHere);
    ScreenWriteLine(MsgCfgMissing);
    DosExit(0);
  }

  Check(DosRename(OldSetName, RenamedSetName), AtRenameSet);
  ReadRecord(OldCfgName, OldCfgBuffer.data(), old_cfg::RecordBytes,
             {AtOpenCfg, AtReadCfg, AtCloseCfg});
  ReadRecord(RenamedSetName, OldSetBuffer.data(), old_set::RecordBytes,
             {AtOpenOld, AtReadOld, AtCloseOld});

  BuildConfigRecord(OldSetBuffer, OldCfgBuffer, &ConfigBuffer);
  WriteConfigFile();

  Check(DosDelete(OldCfgName), AtDeleteCfg);
  Check(DosDelete(RenamedSetName), AtDeleteOld);

  ScreenWriteLine("");
  ScreenWriteLine(MsgNote1);
  ScreenWriteLine(MsgNote2);
  ScreenWriteLine(MsgNote3);
  ScreenWriteLine(MsgNote4);
  DosExit(0);
}
