// DOS file services on Linux, with DOS's semantics where a Linux call behaves otherwise:
// - a name is a bare name in the current directory and matches an entry whatever the
//   case of either; a name that a service creates is stored in upper case; a name that
//   matches more than one entry (a Linux directory can hold KVT&ROD.SET beside
//   kvt&rod.set, a DOS one cannot) fails every service with 80, and the entries are
//   named on standard error;
// - the directory is opened once, at the first service of a run, and every name is
//   looked up in it, never through a path;
// - a symbolic link is never followed, renamed, replaced or deleted: a DOS directory
//   holds none, so a link under a file's name is a file that cannot be used (5), dangling
//   or not, and it stays as it is. An entry is held open from its lookup to its use, and
//   a file is used only if what was opened is the entry that was checked;
// - an entry that is neither a regular file nor a directory (a FIFO, a socket, a
//   device) is a device that cannot be used as a file: opening it fails with 161 (read
//   fault), cutting it with 160 (write fault), and nothing ever opens or waits on it;
// - creating a file over an existing one removes that one and makes a new file that no
//   one else has open or linked (a file is never cut in place);
// - a file that a run makes is readable by no one who could not read every file the run
//   has opened (its owner, group and read bits are weighed against theirs); a file that
//   replaces another takes that one's mode and, where the run may give it (as root), its
//   owner and group, within the same bound;
// - a file with no write permission bit is read-only: writing, cutting and deleting it
//   fail with 5, for root as well (root passes Unix permission checks; DOS read-only
//   files stop everyone);
// - a rename renames files only, and never replaces an existing entry;
// - a full disk makes a write short instead of failing it;
// - errors are DOS's error numbers, by the one table below; a call that a signal
//   interrupts (EINTR) is made again, and only "no such entry" makes a name absent.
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
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_services.h"
#include "platform/hosted/pc.h"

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

// A system call made again for as long as a signal interrupts it.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// ---- faults and log (tests) -----------------------------------------------------------

struct Fault {
  uint32_t number;
  bool shorten;
  uint8_t error;
  uint16_t bytes;
};

struct Action {
  uint32_t number;
  std::function<void()> action;
};

struct FaultState {
  uint32_t calls = 0;
  std::vector<Fault> faults;
  std::vector<Action> actions;
  std::vector<std::string> log;
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// Counts and logs a call, and holds any end of the process asked for from now until
// the program's next screen line; returns the fault that is due for it, if one is.
std::optional<Fault> BeginCall(std::string line) {
  if (hosted::Pc* pc = hosted::ThePcPointer()) pc->BeginFileWork();
  FaultState& state = Faults();
  ++state.calls;
  state.log.push_back(std::move(line));
  for (const Action& action : state.actions) {
    if (action.number == state.calls) action.action();
  }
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

// ---- the directory --------------------------------------------------------------------

// A descriptor that closes itself.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// What the file services keep for one program run: the directory that its names are in
// (the current directory when its first service opened it; O_PATH, so it need only be
// searchable), and the owner, group and mode of every file it opened.
struct Source {
  uid_t owner;
  gid_t group;
  mode_t mode;
};

struct RunState {
  uint64_t run = 0;
  Descriptor directory;
  std::vector<Source> sources;
};

// A new run starts from nothing but its number.
void StartRun(RunState& state, uint64_t run) {
  state = RunState{};
  state.run = run;
}

RunState& Run() {
  static RunState state;
  const uint64_t now = hosted::ProgramRunNumber();
  if (state.run != now) StartRun(state, now);
  return state;
}

int OpenDirectory(uint8_t* error) {
  Descriptor& directory = Run().directory;
  if (directory.get() < 0) {
    directory = Descriptor(Retried([] { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (directory.get() < 0) *error = DosErrorOf(errno);
  }
  return directory.get();
}

// `mode` without the read bits that would let anyone read a file of this owner and
// group who could not read every source: its others' bit only if every source has
// it, its group's only if each source is readable by all or by that group, its owner's
// only if each is readable by that user, as it is by the user running the program and
// by root. An owner who could read a source only through its group is not recognised:
// the bound errs on the strict side.
mode_t WithinSources(mode_t mode, uid_t owner, gid_t group) {
  const bool runner = owner == geteuid() || owner == 0;
  mode_t allowed = 0444;
  for (const Source& source : Run().sources) {
    if ((source.mode & S_IROTH) != 0) continue;
    allowed &= ~S_IROTH;
    if ((source.mode & S_IRGRP) == 0 || source.group != group) allowed &= ~S_IRGRP;
    if (!runner && ((source.mode & S_IRUSR) == 0 || source.owner != owner)) allowed &= ~S_IRUSR;
  }
  return mode & ~(0444 & ~allowed);
}

// A mode or owner that the file system does not keep per file (a FAT disk) is no failure.
bool KeepsNoAccess(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

enum class Kind : uint8_t { Absent, File, Directory, Link, Device };

Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return Kind::File;
  if (S_ISDIR(mode)) return Kind::Directory;
  if (S_ISLNK(mode)) return Kind::Link;
  return Kind::Device;
}

// The directory entry that a DOS name stands for, held from its lookup to its use: the
// entry itself (a link is not followed), open by O_PATH, which opens nothing of a
// device or FIFO. Held, its inode cannot be freed and its number given to another file
// meanwhile, so a file opened later by the name is the one found exactly when it has
// the same device and inode.
struct Entry {
  uint8_t error = 0;      // the lookup itself failed
  Kind kind = Kind::Absent;
  std::string name;       // the entry's name on disk, or the name to create: upper case
  struct stat status {};  // the entry as it was found
  Descriptor held;

  bool exists() const { return kind != Kind::Absent; }
  bool read_only() const { return (status.st_mode & 0222) == 0; }
  // The same inode as a descriptor opened later by the name.
  bool Is(const struct stat& other) const {
    return other.st_dev == status.st_dev && other.st_ino == status.st_ino;
  }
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

// Every entry of the directory whose name matches `name` whatever the case. A directory
// that may be searched but not read lists only the name as written, if it is there.
uint8_t ListMatches(int directory, const char* name, std::vector<std::string>* matches) {
  const int fd =
      Retried([&] { return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    if (errno != EACCES) return DosErrorOf(errno);
    struct stat status {};
    if (Retried([&] { return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW); }) == 0) {
      matches->push_back(name);
      return ErrorNone;
    }
    return errno == ENOENT ? ErrorAccessDenied : DosErrorOf(errno);
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    const int open_error = errno;
    close(fd);
    return DosErrorOf(open_error);
  }
  // Only the end of the listing ends it: an interrupted read starts it again, and any
  // other failure is the failure of the lookup, never an absent name.
  int read_error = 0;
  for (;;) {
    errno = 0;
    const dirent* item = readdir(listing);
    if (item == nullptr) {
      read_error = errno;
      if (read_error != EINTR) break;
      matches->clear();
      rewinddir(listing);
      continue;
    }
    if (SameDosName(item->d_name, name)) matches->push_back(item->d_name);
  }
  closedir(listing);
  return read_error == 0 ? ErrorNone : DosErrorOf(read_error);
}

Entry FindEntry(const char* name) {
  Entry entry;
  if (!IsBareName(name)) {
    entry.error = ErrorPathNotFound;
    return entry;
  }
  const int directory = OpenDirectory(&entry.error);
  if (directory < 0) return entry;
  std::vector<std::string> matches;
  entry.error = ListMatches(directory, name, &matches);
  if (entry.error != 0) return entry;
  if (matches.size() > 1) {
    ReportAmbiguousName(name, std::move(matches));
    entry.error = ErrorAmbiguousName;
    return entry;
  }
  if (matches.empty()) {
    entry.name = UpperName(name);
    return entry;
  }
  entry.name = matches[0];
  entry.held = Descriptor(Retried(
      [&] { return openat(directory, entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  if (entry.held.get() < 0) {
    // Gone since the listing: absent, under the name it had.
    if (errno != ENOENT) entry.error = DosErrorOf(errno);
    return entry;
  }
  if (Retried([&] { return fstat(entry.held.get(), &entry.status); }) != 0) {
    entry.error = DosErrorOf(errno);
    return entry;
  }
  entry.kind = KindOf(entry.status.st_mode);
  return entry;
}

// Opens the regular file that `entry` was found to be, by its name in the run's
// directory; fails with 5 unless what opens is that very file (a link or another entry
// put in its place since). O_NONBLOCK: a FIFO put there instead is never waited on.
int OpenFoundFile(const Entry& entry, int flags, struct stat* status, uint8_t* error) {
  const int directory = OpenDirectory(error);
  if (directory < 0) return -1;
  const int fd = Retried([&] {
    return openat(directory, entry.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) {
    *error = errno == ELOOP ? ErrorAccessDenied : DosErrorOf(errno);
    return -1;
  }
  if (Retried([&] { return fstat(fd, status); }) != 0) {
    *error = DosErrorOf(errno);
    close(fd);
    return -1;
  }
  if (!entry.Is(*status) || !S_ISREG(status->st_mode)) {
    *error = ErrorAccessDenied;
    close(fd);
    return -1;
  }
  return fd;
}

// An entry that a cut, delete or replace may take away: a regular file, not read-only.
bool IsChangeableFile(const Entry& entry) {
  return entry.kind == Kind::File && !entry.read_only();
}

// Gives the open file `status` the mode of the file it replaces (`earlier`), and as root
// its owner and group too, within what the run has read: an owner who could not read
// it all is not given it. Narrowed first, so that at no moment a new owner or group
// reads more than at the end.
uint8_t TakeAccessOf(int fd, const struct stat& status, const struct stat& earlier) {
  const mode_t wanted = earlier.st_mode & 0777;
  uid_t owner = status.st_uid;
  gid_t group = status.st_gid;
  if (geteuid() == 0) {
    group = earlier.st_gid;
    if ((WithinSources(S_IRUSR, earlier.st_uid, group) & S_IRUSR) != 0) owner = earlier.st_uid;
  }
  const mode_t narrowed = (status.st_mode & 0777) & WithinSources(wanted, owner, group);
  if (Retried([&] { return fchmod(fd, narrowed); }) != 0 && !KeepsNoAccess(errno)) {
    return DosErrorOf(errno);
  }
  if ((owner != status.st_uid || group != status.st_gid) &&
      Retried([&] { return fchown(fd, owner, group); }) != 0 && !KeepsNoAccess(errno)) {
    return DosErrorOf(errno);
  }
  struct stat now {};
  if (Retried([&] { return fstat(fd, &now); }) != 0) return DosErrorOf(errno);
  const mode_t mode = WithinSources(wanted, now.st_uid, now.st_gid);
  if (Retried([&] { return fchmod(fd, mode); }) != 0 && !KeepsNoAccess(errno)) {
    return DosErrorOf(errno);
  }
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
  if (!entry.exists()) return ErrorNoMoreFiles;
  // Linux has no hidden or system entries; a directory needs its bit in the mask.
  if (entry.kind == Kind::Directory && (attribute_mask & AttributeDirectory) == 0) {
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
  if (!from.exists()) return ErrorFileNotFound;
  // Files only: a directory is no file to rename, and a link is left as it is.
  if (from.kind == Kind::Link || from.kind == Kind::Directory) return ErrorAccessDenied;
  const Entry to = FindEntry(new_name);
  if (to.error != 0) return to.error;
  if (to.exists()) return ErrorAccessDenied;
  const int directory = OpenDirectory(&error);
  if (directory < 0) return error;
  if (Retried([&] {
        return renameat2(directory, from.name.c_str(), directory, to.name.c_str(), RENAME_NOREPLACE);
      }) == 0) {
    return ErrorNone;
  }
  if (errno != EINVAL && errno != ENOSYS) return DosErrorOf(errno);
  // A file system that cannot refuse to replace: the target was found absent above.
  if (Retried([&] { return renameat(directory, from.name.c_str(), directory, to.name.c_str()); }) !=
      0) {
    return DosErrorOf(errno);
  }
  return ErrorNone;
}

uint8_t DosReplaceFile(const char* name, const char* target_name) {
  uint8_t error = 0;
  if (FailsCall(BeginCall("Replace " + std::string(name) + " " + target_name), &error)) {
    return error;
  }
  const Entry from = FindEntry(name);
  if (from.error != 0) return from.error;
  if (!from.exists()) return ErrorFileNotFound;
  if (from.kind != Kind::File) return ErrorAccessDenied;
  const Entry to = FindEntry(target_name);
  if (to.error != 0) return to.error;
  if (to.exists() && !IsChangeableFile(to)) return ErrorAccessDenied;
  const int directory = OpenDirectory(&error);
  if (directory < 0) return error;
  if (to.exists()) {
    struct stat status {};
    const Descriptor file(OpenFoundFile(from, O_RDONLY, &status, &error));
    if (file.get() < 0) return error;
    error = TakeAccessOf(file.get(), status, to.status);
    if (error != 0) return error;
  }
  if (Retried([&] { return renameat(directory, from.name.c_str(), directory, to.name.c_str()); }) !=
      0) {
    return DosErrorOf(errno);
  }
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
  switch (entry.kind) {
    case Kind::Absent: return ErrorFileNotFound;
    case Kind::Directory:
    case Kind::Link: return ErrorAccessDenied;
    case Kind::Device: return ErrorReadFault;
    case Kind::File: break;
  }
  if (access != AccessRead && entry.read_only()) return ErrorAccessDenied;
  struct stat status {};
  const int fd = OpenFoundFile(entry, flags, &status, &error);
  if (fd < 0) return error;
  // Root may open a file without write bits for writing; DOS's read-only files stop
  // everyone. The mode that counts is that of the file now open.
  if (access != AccessRead && (status.st_mode & 0222) == 0) {
    close(fd);
    return ErrorAccessDenied;
  }
  Run().sources.push_back({status.st_uid, status.st_gid, status.st_mode});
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
  const int directory = OpenDirectory(&error);
  if (directory < 0) return error;
  if (entry.exists()) {
    if (entry.kind == Kind::Device) return ErrorWriteFault;
    if (!IsChangeableFile(entry)) return ErrorAccessDenied;
    // The earlier file goes, and the new one is made where no one else has it open.
    if (Retried([&] { return unlinkat(directory, entry.name.c_str(), 0); }) != 0) {
      return DosErrorOf(errno);
    }
  }
  // A file created read-only can still be written through this handle. O_EXCL: the
  // file is new, whatever was put under its name meanwhile (a link included).
  // Its mode is bounded by what the run has read, for the owner and group that a new
  // file here gets (the directory's group where it hands its group down), and again for
  // the ones it got, should the file system have chosen others.
  const mode_t mode = (attributes & AttributeReadOnly) != 0 ? 0444 : 0666;
  struct stat here {};
  if (Retried([&] { return fstat(directory, &here); }) != 0) return DosErrorOf(errno);
  const gid_t group = (here.st_mode & S_ISGID) != 0 ? here.st_gid : getegid();
  const mode_t bounded = WithinSources(mode, geteuid(), group);
  const int fd = Retried([&] {
    return openat(directory, entry.name.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, bounded);
  });
  if (fd < 0) return DosErrorOf(errno);
  struct stat status {};
  if (Retried([&] { return fstat(fd, &status); }) != 0 ||
      (Retried([&] {
         return fchmod(fd, WithinSources(status.st_mode & 07777, status.st_uid, status.st_gid));
       }) != 0 &&
       !KeepsNoAccess(errno))) {
    const int mode_error = errno;
    close(fd);
    unlinkat(directory, entry.name.c_str(), 0);
    return DosErrorOf(mode_error);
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
    if (position < 0 || Retried([&] { return ftruncate(handle, position); }) != 0) {
      return DosErrorOf(errno);
    }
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
  if (Retried([&] { return fsync(handle); }) != 0 && errno != EINVAL) return DosErrorOf(errno);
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
  if (!entry.exists()) return ErrorFileNotFound;
  // A device is an entry like any other here; a link is left as it is.
  if (entry.kind != Kind::Device && !IsChangeableFile(entry)) return ErrorAccessDenied;
  const int directory = OpenDirectory(&error);
  if (directory < 0) return error;
  if (Retried([&] { return unlinkat(directory, entry.name.c_str(), 0); }) != 0) {
    return DosErrorOf(errno);
  }
  return ErrorNone;
}

uint8_t DosFlushBuffers() {
  uint8_t error = 0;
  if (FailsCall(BeginCall("FlushBuffers"), &error)) return error;
  const int run_directory = OpenDirectory(&error);
  if (run_directory < 0) return error;
  const int directory =
      Retried([&] { return openat(run_directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) return DosErrorOf(errno);
  const bool synced = Retried([&] { return fsync(directory); }) == 0 || errno == EINVAL;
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

void AtFileOperation(uint32_t number, std::function<void()> action) {
  Faults().actions.push_back(Action{number, std::move(action)});
}

void ClearFileFaults() {
  Faults() = FaultState{};
  StartRun(Run(), ProgramRunNumber());
}

const std::vector<std::string>& FileOperationLog() { return Faults().log; }

}  // namespace hosted
