#include "tools/output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tools {

namespace {

OutputFile* g_live = nullptr;  // the files not yet committed or discarded, newest first

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// The folder part of a name ("." for none) and the last component.
struct SplitPath {
  std::string folder, name;
};

SplitPath SplitName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(1, '.'), path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

}  // namespace

// A run that ends early (exit after a failure) leaves no temporary file behind.
void RemoveUncommittedFiles() {
  for (OutputFile* f = g_live; f; f = f->next_live_) {
    if (!f->through_) ::unlink(f->writing_path_.c_str());
  }
}

namespace {

// Nor does a run ended by Ctrl+C, SIGTERM or SIGHUP: the temporary files go, then the
// signal ends the program as it would have. (The list is only ever linked and unlinked
// by single pointer stores, so the handler sees it whole.)
void RemoveAndEnd(int signal_number) {
  RemoveUncommittedFiles();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void RemoveOnEndingSignals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now{};
    if (::sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction removing{};
    removing.sa_handler = RemoveAndEnd;
    sigemptyset(&removing.sa_mask);
    ::sigaction(signal_number, &removing, nullptr);
  }
}

}  // namespace

// The temporary file beside `path`, with the mode (and, where it may, the owner) of the
// file it replaces, or a new file's mode. False, with the reason and errno, when it
// cannot be made.
bool OutputFile::CreateBeside(const std::string& folder, const std::string& name, const struct stat* old,
                              std::string* why) {
  mode_t mode = 0;
  if (old) {
    mode = old->st_mode & 0777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::vector<char> name_template(folder.begin(), folder.end());
  for (const char c : "/." + name + ".XXXXXX") name_template.push_back(c);
  name_template.push_back('\0');
  fd_ = ::mkostemp(name_template.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    *why = Reason(path_, error);
    errno = error;
    return false;
  }
  writing_path_ = name_template.data();
  // Only root may give a file away; anyone else keeps the file their own.
  if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
    (void)!::fchown(fd_, old->st_uid, old->st_gid);
  }
  if (::fchmod(fd_, mode) != 0) {
    const int error = errno;
    *why = Reason(path_, error);
    ::close(fd_);
    fd_ = -1;
    ::unlink(writing_path_.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool OutputFile::Open(const std::string& path, std::string* why) {
  Discard();
  path_ = path;
  const auto [folder, name] = SplitName(path);
  struct stat old{};
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    *why = Reason(path, errno);
    return false;
  }
  if (name.empty() || (exists && S_ISDIR(old.st_mode))) {
    *why = Reason(path, EISDIR);
    return false;
  }
  through_ = exists && !S_ISREG(old.st_mode);
  if (!through_ && !CreateBeside(folder, name, exists ? &old : nullptr, why)) {
    // A folder where no file can be made, but whose file may be written, is written
    // into as before: the file is then replaced in place.
    if (!exists || errno != EACCES) return false;
    through_ = true;
  }
  if (through_) {
    writing_path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      *why = Reason(path, errno);
      return false;
    }
  }
  static const bool registered = [] {
    RemoveOnEndingSignals();
    return std::atexit(RemoveUncommittedFiles) == 0;
  }();
  (void)registered;
  next_live_ = g_live;
  g_live = this;
  return true;
}

FILE* OutputFile::stream() {
  if (!stream_ && fd_ >= 0) stream_ = ::fdopen(fd_, "wb");
  return stream_;
}

bool OutputFile::Commit(std::string* why) {
  if (fd_ < 0) {
    *why = Reason(path_, EBADF);
    return false;
  }
  int error = 0;
  if (stream_) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno != 0 ? errno : EIO;
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
  } else if (::close(fd_) != 0 && errno != EINTR) {
    error = errno;
  }
  fd_ = -1;
  if (error == 0 && !through_ && ::rename(writing_path_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    *why = Reason(path_, error);
    Discard();
    return false;
  }
  through_ = true;  // nothing is left to remove
  Discard();
  return true;
}

void OutputFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  for (OutputFile** link = &g_live; *link; link = &(*link)->next_live_) {
    if (*link == this) {
      *link = next_live_;
      if (!through_) ::unlink(writing_path_.c_str());
      break;
    }
  }
  next_live_ = nullptr;
  through_ = false;
}

namespace {

// A regular file by its device and inode; a name not yet made by its folder's device and
// inode and the name in it. False for what has no such key (a device, an unreadable folder).
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  bool operator==(const FileKey&) const = default;
};

bool KeyOf(const std::string& path, FileKey* key) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    *key = {st.st_dev, st.st_ino, ""};
    return true;
  }
  if (errno != ENOENT) return false;
  const auto [folder, name] = SplitName(path);
  if (name.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *key = {st.st_dev, st.st_ino, name};
  return true;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  FileKey x, y;
  return KeyOf(a, &x) && KeyOf(b, &y) && x == y;
}

}  // namespace tools
