// What a program or tool of the hosted build does first, before it opens any file.
#pragma once

namespace hosted {

// - Each of the standard handles 0, 1 and 2 that the process was started without is
//   opened on /dev/null. Otherwise the next file opened would take its number and
//   receive what is meant for that handle: a failure report written into a settings
//   file, the terminal's text into the X server's socket.
// - A file-size limit (ulimit -f) makes a write fall short with EFBIG, which the file
//   services report like a full disk, instead of ending the process by SIGXFSZ.
// - A write to a pipe or socket whose reader has gone fails with EPIPE, and is reported
//   as the failed write it is, instead of ending the process by SIGPIPE.
// Returns false when /dev/null cannot be opened; the process must then not go on.
bool PrepareProcess();

}  // namespace hosted
