// DOS file services (INT 21h) by handle, on bare file names in the current directory.
//
// Each service returns an error number, 0 for success, and its results through
// out-parameters. The numbers are those the run-time reports for a failed call:
// - 1-99: the DOS error code of the call (2 file not found, 3 path not found, 4 too
//   many open files, 5 access denied, 6 invalid handle, 18 no more files; on the hosted
//   PC also 80 for a name that matches more than one entry);
// - 101: a full disk that showed itself only when the data went to disk (commit,
//   close); a write that finds the disk full is no error: it stores fewer bytes;
// - 150 + the critical-error code: a device fault, which the services answer with
//   "fail" so that DOS's own prompt is never shown (150 write-protected disk, 152 drive
//   not ready, 160 write fault, 161 read fault, 162 general failure).
// Names follow DOS: they match whatever their case, and a name that a service creates
// is stored in upper case.
#pragma once
#include <stdint.h>

using FileHandle = uint16_t;

// Directory-entry attributes.
constexpr uint8_t AttributeNormal = 0x00;
constexpr uint8_t AttributeReadOnly = 0x01;
constexpr uint8_t AttributeHidden = 0x02;
constexpr uint8_t AttributeSystem = 0x04;
constexpr uint8_t AttributeVolumeLabel = 0x08;
constexpr uint8_t AttributeDirectory = 0x10;
constexpr uint8_t AttributeArchive = 0x20;
constexpr uint8_t AttributeAnyEntry = 0x3F;  // every kind of entry matches

// Access modes of an open.
constexpr uint8_t AccessRead = 0;
constexpr uint8_t AccessWrite = 1;
constexpr uint8_t AccessReadWrite = 2;

// Error numbers.
constexpr uint8_t ErrorNone = 0;
constexpr uint8_t ErrorFileNotFound = 2;
constexpr uint8_t ErrorPathNotFound = 3;
constexpr uint8_t ErrorTooManyOpenFiles = 4;
constexpr uint8_t ErrorAccessDenied = 5;
constexpr uint8_t ErrorInvalidHandle = 6;
constexpr uint8_t ErrorNoMoreFiles = 18;
// DOS's "file exists"; the hosted PC's answer for a name that matches more than one
// entry (Linux keeps names apart by case, DOS does not).
constexpr uint8_t ErrorAmbiguousName = 80;
constexpr uint8_t ErrorDiskReadShort = 100;   // a read delivered fewer bytes than asked
constexpr uint8_t ErrorDiskFull = 101;        // a write stored fewer bytes than asked
constexpr uint8_t ErrorCriticalBase = 150;    // + the critical-error code
constexpr uint8_t ErrorWriteProtected = ErrorCriticalBase + 0x00;
constexpr uint8_t ErrorDriveNotReady = ErrorCriticalBase + 0x02;
constexpr uint8_t ErrorWriteFault = ErrorCriticalBase + 0x0A;
constexpr uint8_t ErrorReadFault = ErrorCriticalBase + 0x0B;
constexpr uint8_t ErrorGeneralFailure = ErrorCriticalBase + 0x0C;

// Function 4Eh: find the first directory entry of the name whose attributes the mask
// admits (hidden, system and directory entries only when their bit is in the mask).
// 0 when one is found; nothing of the entry is returned.
uint8_t DosFindFirst(const char* name, uint8_t attribute_mask);

// Function 56h: rename a file. Never replaces: an existing entry of the new name fails
// the call with 5 and leaves both names as they were. A directory is no file: renaming
// one fails with 5 (DOS itself would rename it).
uint8_t DosRename(const char* old_name, const char* new_name);

// Gives a file the name of another, replacing that one: the way a file written in full
// under a temporary name takes the place of the one it supersedes. A target that is
// read-only or a directory fails the call with 5. On DOS, which renames only onto a free
// name, the target is renamed aside, the file renamed into its place (56h) and the old
// one deleted, or put back if that rename fails; the hosted PC replaces in one step.
// Either way the target always holds either its old or its new content.
uint8_t DosReplaceFile(const char* name, const char* target_name);

// Function 3Dh: open an existing file. Opening a read-only file or a directory for
// writing fails with 5.
uint8_t DosOpen(const char* name, uint8_t access, FileHandle* handle);

// Function 3Ch: create a file with the attributes, or cut an existing one to zero
// length; opened for reading and writing. A read-only file or a directory of that name
// fails the call with 5 and stays as it was.
uint8_t DosCreate(const char* name, uint8_t attributes, FileHandle* handle);

// Function 3Fh: read up to `count` bytes at the file position; fewer at the end of the
// file (then `transferred` < count and the result is still 0).
uint8_t DosRead(FileHandle handle, void* buffer, uint16_t count, uint16_t* transferred);

// Function 40h: write `count` bytes at the file position. On a full disk fewer bytes are
// stored: `transferred` < count, and the result is still 0.
uint8_t DosWrite(FileHandle handle, const void* buffer, uint16_t count,
                 uint16_t* transferred);

// Function 68h: commit the file: its data and its directory entry go to disk.
uint8_t DosCommit(FileHandle handle);

// Function 3Eh: close the handle.
uint8_t DosClose(FileHandle handle);

// Function 41h: delete a file. A read-only file or a directory fails the call with 5.
uint8_t DosDelete(const char* name);

// Function 0Dh: write every modified disk buffer to disk, the current directory's
// entries included (the outcome of a rename or delete).
uint8_t DosFlushBuffers();
