/*
 * Picks the directory for screenshots and writes one picture into a new numbered PNG there.
 * PicturesDirectory goes through its sources while the answer is still empty, and only then checks
 * the result on disk. SaveScreenshot claims a name by creating the file, then hands the open
 * stream to WriteIndexedPng; a failure after the file is created removes it again.
 */
#include "platform/hosted/live/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/hosted/front/indexed_png.h"

namespace hosted::live {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// stat follows symbolic links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path) {
  struct stat s {};
  return !path.empty() && stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// XDG_PICTURES_DIR="$HOME/Pictures" (or an absolute path) from user-dirs.dirs.
std::string FromUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    constexpr const char* kKey = "XDG_PICTURES_DIR=\"";
    // The line must be longer than the key, whose own opening quote would otherwise pass for the
    // closing one. XDG_PICTURES_DIR="$HOME/Pictures" leaves $HOME/Pictures.
    if (line.rfind(kKey, 0) != 0 || line.size() < std::strlen(kKey) + 1 || line.back() != '"') continue;
    std::string value = line.substr(std::strlen(kKey), line.size() - std::strlen(kKey) - 1);
    if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    // A later usable line replaces an earlier one; an unusable one leaves it standing.
    found = value;
  }
  return found;
}

}  // namespace

std::string PicturesDirectory() {
  const std::string home = Environment("HOME");
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  std::string pictures = config.empty() ? "" : FromUserDirs(config + "/user-dirs.dirs", home);
  if (pictures.empty()) pictures = Environment("XDG_PICTURES_DIR");
  // Named nowhere (no user-dirs.dirs): the desktops' default.
  if (pictures.empty() && !home.empty()) pictures = home + "/Pictures";
  if (IsDirectory(pictures)) return pictures;
  if (IsDirectory(home)) return home;
  return ".";
}

bool SaveScreenshot(const Picture& picture, const std::string& directory, std::string* path, std::string* why) {
  for (int number = 1; number < 100000; ++number) {
    char name[32];
    // Four digits are the least width: after adintro-9999.png comes adintro-10000.png.
    std::snprintf(name, sizeof name, "/adintro-%04d.png", number);
    const std::string candidate = directory + name;
    // Created only if it does not exist: nothing is ever replaced.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name leads to the next number; another error, such as a missing directory, ends
    // the search at once.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *why = candidate + ": " + std::strerror(errno);
      return false;
    }
    FILE* out = fdopen(fd, "wb");
    if (!out) {
      *why = candidate + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(candidate.c_str());
      return false;
    }
    if (!WriteIndexedPng(out, candidate, picture, why)) {
      ::unlink(candidate.c_str());
      return false;
    }
    *path = candidate;
    return true;
  }
  *why = directory + ": every screenshot number is taken";
  return false;
}

}  // namespace hosted::live
