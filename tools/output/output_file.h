// The files that the tools write, each written whole or not at all.
//
// A file is written under a temporary name beside its place (".NAME.XXXXXX" in the same
// folder) and renamed onto its name only when it is complete, so that a run that fails,
// or ends without committing the file, leaves nothing under that name: no truncated
// file, and an older file of that name stays as it was. A file that is replaced keeps
// its permission bits, and its owner and group where the user may give them (root); a
// new one gets 0666 less the umask, as any file the user creates. A file in a folder
// where the user may make no file, but that the user may write, is written in place.
//
// A name that is a symbolic link, a device, a FIFO or a socket is written through as it
// is (/dev/null, /dev/stdout, a pipe): such a name is no file that could be left half
// written, and renaming onto it would replace the link or the device node itself.
//
// A run ended by exit(), by Ctrl+C, SIGTERM or SIGHUP (unless the program handles those
// itself) removes its temporary files.
//
// Nothing is synced to the disk: the tools' files can be made again, and a crash of the
// whole machine is not what the renaming guards against.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace tools {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // A file that was never committed is removed.
  ~OutputFile() { Discard(); }

  // Creates the file that will become `path`. False, with "path: reason", when it
  // cannot be created.
  bool Open(const std::string& path, std::string* why);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Where the bytes go until the commit: the temporary name, or `path` itself when it is
  // written through. For libraries that open a file by its name; they open it again.
  const std::string& writing_path() const { return writing_path_; }
  // The file's descriptor, owned by this object.
  int fd() const { return fd_; }
  // The file as a stdio stream (made on the first call), owned by this object.
  FILE* stream();
  // Closes the file, checking that everything written reached it, and renames it onto
  // its name. False, with "path: reason", when any of that fails; the file is removed.
  bool Commit(std::string* why);
  // Closes and removes the file unless it was committed.
  void Discard();

 private:
  std::string path_, writing_path_;
  int fd_ = -1;
  FILE* stream_ = nullptr;
  bool through_ = false;  // written under its own name

  bool CreateBeside(const std::string& folder, const std::string& name, const struct stat* old, std::string* why);
  OutputFile* next_live_ = nullptr;
  friend void RemoveUncommittedFiles();
};

// Whether two names, as they are now, stand for one regular file or for one place where
// such a file would be made (the same folder and name, however they are spelled): two
// outputs of one run, or an output and an input, must not. Devices, FIFOs and sockets are
// never counted as the same: /dev/null may take any number of outputs.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tools
