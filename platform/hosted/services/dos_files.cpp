// DOS file services on Linux, with DOS's semantics where a Linux call behaves otherwise:
// - a name is a bare name in the current directory and matches an entry whatever the
//   case of either; a name that a service creates is stored in upper case; a name that
//   matches more than one entry (a Linux directory can hold KVT&ROD.SET beside
//   kvt&rod.set, a DOS one cannot) fails every service with 80, and the entries are
//   named on standard error;
// - an entry that is neither a regular file nor a directory (a FIFO, a socket, a
//   device) is a device that cannot be used as a file: opening it fails with 161 (read
//   fault), cutting it with 160 (write fault), and nothing ever waits on it;
// - a file with no write permission bit is read-only: writing, cutting and deleting it
//   fail with 5, for root as well (root passes Unix permission checks; DOS read-only
//   files stop everyone);
// - a rename never replaces an existing entry;
// - a full disk makes a write short instead of failing it;
// - errors are DOS's error numbers, by the one table below.
#include "platform/hosted/services/dos_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_services.h"

namespace {

// How each errno maps to the error number that DOS gives for the same failure.
struct ErrnoMapping {
  int error;
  uint8_t number;
};
constexpr ErrnoMapping kErrnoToDos[] = {
    {ENOENT, ErrorFileNotFound},          // no such entry
    {ENOTDIR, ErrorPathNotFound},         // a part of the path is no directory
    {ENAMETOOLONG, ErrorPathNotFound},    // no such path could exist
    {ELOOP, ErrorPathNotFound},           // no such path could be followed
    {EMFILE, ErrorTooManyOpenFiles},      // the process's handles are used up
    {ENFILE, ErrorTooManyOpenFiles},      // the system's handles are used up
    {EACCES, ErrorAccessDenied},          // permission, or a read-only file
    {EPERM, ErrorAccessDenied},           // operation refused on the entry
    {EEXIST, ErrorAccessDenied},          // the name is taken (rename, create)
    {EISDIR, ErrorAccessDenied},          // a directory used as a file
    {ENOTEMPTY, ErrorAccessDenied},       // a directory in the way of a rename
    {EBUSY, ErrorAccessDenied},           // in use
    {ETXTBSY, ErrorAccessDenied},         // in use
    {EBADF, ErrorInvalidHandle},          // no such open handle
    {ENOMEM, 8},                           // insufficient memory
    {EXDEV, 17},                           // not the same device
    {ENOSPC, ErrorDiskFull},              // the disk is full
    {EDQUOT, ErrorDiskFull},              // the user's share of the disk is full
    {EFBIG, ErrorDiskFull},               // the file may not grow further
    {EROFS, ErrorWriteProtected},         // critical error 0: write-protected disk
    {ENXIO, ErrorDriveNotReady},          // critical error 2: the device is gone
    {ENODEV, ErrorDriveNotReady},         // critical error 2
    {ENOMEDIUM, ErrorDriveNotReady},      // critical error 2: no medium in the drive
    {EIO, ErrorGeneralFailure},           // critical error 0Ch: general failure
};
// Any errno not in the table is a device fault of no better-known kind.
constexpr uint8_t kErrnoOtherwise = ErrorGeneralFailure;
constexpr uint8_t kErrorInvalidAccess = 12;

uint8_t DosErrorOf(int error) {
  for (const ErrnoMapping& mapping : kErrnoToDos) {
    if (mapping.error == error) return mapping.number;
  }
  return kErrnoOtherwise;
}

// ---- faults and log (tests) -----------------------------------------------------------

struct Fault {
  uint32_t number;
  bool shorten;
  uint8_t error;
  uint16_t bytes;
};

struct FaultState {
  uint32_t calls = 0;
  std::vector<Fault> faults;
  std::vector<std::string> log;
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// Counts and logs a call; returns the fault that is due for it, if one is.
std::optional<Fault> BeginCall(std::string line) {
  FaultState& state = Faults();
  ++state.calls;
  state.log.push_back(std::move(line));
  for (const Fault& fault : state.faults) {
    if (fault.number == state.calls) return fault;
  }
  return std::nullopt;
}

// A due fault that fails the call (shortening faults only touch reads and writes).
bool FailsCall(const std::optional<Fault>& fault, uint8_t* error) {
  if (!fault || fault->shorten) return false;
  *error = fault->error;
  return true;
}

std::string Hex2(uint8_t value) {
  char text[3];
  snprintf(text, sizeof text, "%02X", value);
  return text;
}

// ---- names ----------------------------------------------------------------------------

bool IsBareName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    return false;
  }
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') return false;
  }
  return true;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameDosName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  return *a == *b;
}

std::string UpperName(const char* name) {
  std::string upper(name);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// The directory entry that a DOS name stands for.
struct Entry {
  uint8_t error = 0;    // the lookup itself failed
  bool exists = false;
  std::string name;     // the entry's name on disk, or the name to create: upper case
  struct stat status {};
};

// Says on standard error which entries a name fits.
void ReportAmbiguousName(const char* name, std::vector<std::string> matches) {
  std::sort(matches.begin(), matches.end());
  std::string text = std::string(program_invocation_short_name) + ": the name " + name +
                     " fits more than one file here (";
  for (size_t i = 0; i < matches.size(); ++i) text += (i == 0 ? "" : ", ") + matches[i];
  text += "); DOS names match whatever their case, so all but one must be renamed\n";
  DosWriteStandardError(text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)));
}

Entry FindEntry(const char* name) {
  Entry entry;
  if (!IsBareName(name)) {
    entry.error = ErrorPathNotFound;
    return entry;
  }
  // Every entry that matches the name without regard to case.
  std::vector<std::string> matches;
  DIR* directory = opendir(".");
  if (directory == nullptr) {
    // A directory that may be searched but not listed: only the name as written can be
    // found.
    const int list_error = errno;
    if (stat(name, &entry.status) == 0) {
      entry.exists = true;
      entry.name = name;
    } else {
      entry.error = DosErrorOf(errno == ENOENT ? list_error : errno);
    }
    return entry;
  }
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    if (SameDosName(item->d_name, name)) matches.push_back(item->d_name);
  }
  const int read_error = errno;
  closedir(directory);
  if (read_error != 0) {
    entry.error = DosErrorOf(read_error);
    return entry;
  }
  if (matches.size() > 1) {
    ReportAmbiguousName(name, std::move(matches));
    entry.error = ErrorAmbiguousName;
    return entry;
  }
  if (!matches.empty() && stat(matches[0].c_str(), &entry.status) == 0) {
    entry.exists = true;
    entry.name = matches[0];
    return entry;
  }
  entry.name = UpperName(name);
  return entry;
}

bool IsDirectory(const Entry& entry) { return S_ISDIR(entry.status.st_mode); }
bool IsDevice(const Entry& entry) {
  return !S_ISREG(entry.status.st_mode) && !S_ISDIR(entry.status.st_mode);
}

// Opens an entry found to be a regular file. O_NONBLOCK: should it have been replaced by
// a FIFO since, the open does not wait for a writer, and the check after it refuses the
// FIFO before anything reads it.
int OpenRegularFile(const std::string& name, int flags, uint8_t not_regular_error, uint8_t* error) {
  const int fd = open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = DosErrorOf(errno);
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = S_ISDIR(status.st_mode) ? ErrorAccessDenied : not_regular_error;
    close(fd);
    return -1;
  }
  return fd;
}
bool IsReadOnly(const Entry& entry) { return (entry.status.st_mode & 0222) == 0; }

// An entry that a write, cut, delete or replace would change: not a directory and not
// read-only.
uint8_t CheckChangeable(const Entry& entry) {
  if (IsDirectory(entry) || IsReadOnly(entry)) return ErrorAccessDenied;
  return ErrorNone;
}

}  // namespace

// ---- the services ---------------------------------------------------------------------

uint8_t DosFindFirst(const char* name, uint8_t attribute_mask) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("FindFirst " + std::string(name) + " " + Hex2(attribute_mask)),
                &error)) {
    return error;
  }
  const Entry entry = FindEntry(name);
  if (entry.error != 0) return entry.error;
  if (!entry.exists) return ErrorNoMoreFiles;
  // Linux has no hidden or system entries; a directory needs its bit in the mask.
  if (IsDirectory(entry) && (attribute_mask & AttributeDirectory) == 0) {
    return ErrorNoMoreFiles;
  }
  return ErrorNone;
}

uint8_t DosRename(const char* old_name, const char* new_name) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Rename " + std::string(old_name) + " " + new_name), &error)) {
    return error;
  }
  const Entry from = FindEntry(old_name);
  if (from.error != 0) return from.error;
  if (!from.exists) return ErrorFileNotFound;
  const Entry to = FindEntry(new_name);
  if (to.error != 0) return to.error;
  if (to.exists) return ErrorAccessDenied;
  if (renameat2(AT_FDCWD, from.name.c_str(), AT_FDCWD, to.name.c_str(), RENAME_NOREPLACE) ==
      0) {
    return ErrorNone;
  }
  if (errno != EINVAL && errno != ENOSYS) return DosErrorOf(errno);
  // A file system that cannot refuse to replace: the target was found absent above.
  if (rename(from.name.c_str(), to.name.c_str()) != 0) return DosErrorOf(errno);
  return ErrorNone;
}

uint8_t DosReplaceFile(const char* name, const char* target_name) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Replace " + std::string(name) + " " + target_name), &error)) {
    return error;
  }
  const Entry from = FindEntry(name);
  if (from.error != 0) return from.error;
  if (!from.exists) return ErrorFileNotFound;
  if (IsDirectory(from)) return ErrorAccessDenied;
  const Entry to = FindEntry(target_name);
  if (to.error != 0) return to.error;
  if (to.exists && CheckChangeable(to) != ErrorNone) return ErrorAccessDenied;
  if (rename(from.name.c_str(), to.name.c_str()) != 0) return DosErrorOf(errno);
  return ErrorNone;
}

uint8_t DosOpen(const char* name, uint8_t access, FileHandle* handle) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Open " + std::string(name) + " " + std::to_string(access)),
                &error)) {
    return error;
  }
  int flags = 0;
  switch (access) {
    case AccessRead: flags = O_RDONLY; break;
    case AccessWrite: flags = O_WRONLY; break;
    case AccessReadWrite: flags = O_RDWR; break;
    default: return kErrorInvalidAccess;
  }
  const Entry entry = FindEntry(name);
  if (entry.error != 0) return entry.error;
  if (!entry.exists) return ErrorFileNotFound;
  if (IsDirectory(entry)) return ErrorAccessDenied;
  if (IsDevice(entry)) return ErrorReadFault;
  if (access != AccessRead && IsReadOnly(entry)) return ErrorAccessDenied;
  const int fd = OpenRegularFile(entry.name, flags, ErrorReadFault, &error);
  if (fd < 0) return error;
  *handle = static_cast<FileHandle>(fd);
  return ErrorNone;
}

uint8_t DosCreate(const char* name, uint8_t attributes, FileHandle* handle) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Create " + std::string(name) + " " + Hex2(attributes)), &error)) {
    return error;
  }
  const Entry entry = FindEntry(name);
  if (entry.error != 0) return entry.error;
  const bool read_only = (attributes & AttributeReadOnly) != 0;
  int fd = -1;
  if (entry.exists) {
    if (CheckChangeable(entry) != ErrorNone) return ErrorAccessDenied;
    if (IsDevice(entry)) return ErrorWriteFault;
    fd = OpenRegularFile(entry.name, O_RDWR | O_TRUNC, ErrorWriteFault, &error);
    if (fd < 0) return error;
    if (read_only && fchmod(fd, entry.status.st_mode & 07555) != 0) {
      const int chmod_error = errno;
      close(fd);
      return DosErrorOf(chmod_error);
    }
  } else {
    // A new file created read-only can still be written through this handle.
    fd = open(entry.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
              read_only ? 0444 : 0666);
    if (fd < 0) return DosErrorOf(errno);
  }
  *handle = static_cast<FileHandle>(fd);
  return ErrorNone;
}

uint8_t DosRead(FileHandle handle, void* buffer, uint16_t count, uint16_t* transferred) {
  const std::optional<Fault> fault = BeginCall("Read " + std::to_string(count));
  uint8_t error = 0;
  if (FailsCall(fault, &error)) return error;
  if (fault) count = std::min(count, fault->bytes);
  uint16_t done = 0;
  while (done < count) {
    const ssize_t got = read(handle, static_cast<char*>(buffer) + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorOf(errno);
    }
    if (got == 0) break;  // the end of the file
    done = static_cast<uint16_t>(done + got);
  }
  *transferred = done;
  return ErrorNone;
}

uint8_t DosWrite(FileHandle handle, const void* buffer, uint16_t count,
                 uint16_t* transferred) {
  const std::optional<Fault> fault = BeginCall("Write " + std::to_string(count));
  uint8_t error = 0;
  if (FailsCall(fault, &error)) return error;
  if (count == 0) {
    // A write of no bytes cuts the file at the file position.
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0 || ftruncate(handle, position) != 0) return DosErrorOf(errno);
    *transferred = 0;
    return ErrorNone;
  }
  const uint16_t allowed = fault ? std::min(count, fault->bytes) : count;
  uint16_t done = 0;
  while (done < allowed) {
    const ssize_t put =
        write(handle, static_cast<const char*>(buffer) + done, allowed - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (DosErrorOf(errno) == ErrorDiskFull) break;  // stored what fitted
      return DosErrorOf(errno);
    }
    done = static_cast<uint16_t>(done + put);
  }
  *transferred = done;
  return ErrorNone;
}

uint8_t DosCommit(FileHandle handle) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Commit"), &error)) return error;
  if (fsync(handle) != 0 && errno != EINVAL) return DosErrorOf(errno);
  return ErrorNone;
}

uint8_t DosClose(FileHandle handle) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Close"), &error)) return error;
  // After EINTR the descriptor is released all the same.
  if (close(handle) != 0 && errno != EINTR) return DosErrorOf(errno);
  return ErrorNone;
}

uint8_t DosDelete(const char* name) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Delete " + std::string(name)), &error)) return error;
  const Entry entry = FindEntry(name);
  if (entry.error != 0) return entry.error;
  if (!entry.exists) return ErrorFileNotFound;
  if (CheckChangeable(entry) != ErrorNone) return ErrorAccessDenied;
  if (unlink(entry.name.c_str()) != 0) return DosErrorOf(errno);
  return ErrorNone;
}

uint8_t DosFlushBuffers() {
  uint8_t error = 0;
  if (FailsCall(BeginCall("FlushBuffers"), &error)) return error;
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return DosErrorOf(errno);
  const bool synced = fsync(directory) == 0 || errno == EINVAL;
  const int sync_error = errno;
  close(directory);
  return synced ? ErrorNone : DosErrorOf(sync_error);
}

namespace hosted {

void FailFileOperation(uint32_t number, uint8_t error) {
  Faults().faults.push_back(Fault{number, false, error, 0});
}

void ShortenFileTransfer(uint32_t number, uint16_t bytes) {
  Faults().faults.push_back(Fault{number, true, 0, bytes});
}

void ClearFileFaults() { Faults() = FaultState{}; }

const std::vector<std::string>& FileOperationLog() { return Faults().log; }

}  // namespace hosted
